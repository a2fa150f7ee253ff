#pragma once
// A packing list as one self-contained HTML document, for the print dialog and the HTML mail body.
#include <memory>
#include <string>

class HolidayList;

namespace KITUtils {

// The list's heading, dates, total weight, free text and one table of its planned items grouped by
// category (or storage location), with check marks, amounts, notes and weights. Every text of the
// user's is escaped. Reads only: rendering never changes the list. Main thread. No list: the document
// of an empty one.
std::string htmlForPackList(const std::shared_ptr<HolidayList>& list, bool byStorageLocation);

}  // namespace KITUtils
