#pragma once
// The label of an item shown among others of the same name: its name with its place (the category or
// the storage location it is kept under) in brackets, "Socks [Clothes]". A place written wholly in
// parentheses shows in the brackets alone, "(Kitchen)" as "[Kitchen]"; any other parentheses stay,
// "Box (2)" as "[Box (2)]". The pack screen's rows and the watch's list both show it.
#include <string>

// `name` alone when `place` is empty.
std::string itemLabelWithPlace(const std::string& name, const std::string& place);
