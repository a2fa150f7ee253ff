#pragma once
// How the pack and plan screen shows a list: packing it, planning it, or the whole inventory as a list.
// The raw values are what a list stores in lastDisplayMode.
enum class KITDisplayMode : int { pack = 0, plan = 1, inventoryList = 2 };
