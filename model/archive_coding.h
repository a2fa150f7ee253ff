#pragma once
// Keyed-archive records of lists, items, amount rows, categories and storage locations: the writer
// (model/archive_writer.h) and the reader that reads list, item and amount records back into the
// store (model/archive_reader.h).
#include "model/archive_reader.h"
#include "model/archive_writer.h"
