#pragma once
// Serial numbers of the toolkit's objects a user can touch (views, bar button items, alert actions):
// one counter for all, so a number names one object of the process and is never given out again.
#include <cstdint>

namespace plat::ui {

std::uint64_t nextSerial();

}  // namespace plat::ui
