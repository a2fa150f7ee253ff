#pragma once
// Why a file the user chose (picked, dropped, received, downloaded) was refused, in the user's words.
// The log keeps the technical reason; the user is told one of these.

enum class KITFileRefusal {
    unreadable,    // the file could not be opened or read
    notListFile,   // not a file of this app (another format, or an archive without lists)
    damaged,       // the app's format, but broken or cut short
    tooLarge,      // over the size the app reads
    notItemTable,  // a CSV file that is no text table of items
    cellTooLong,   // a CSV table of items with a cell longer than any name or note the app keeps
    notSaved,      // read, but the store refused the write; the store told the user already
};

// The text key of the reason shown under the alert's title.
inline const char* fileRefusalReasonKey(KITFileRefusal why) {
    switch (why) {
        case KITFileRefusal::unreadable: return "TXT_FILE_REFUSED_UNREADABLE";
        case KITFileRefusal::notListFile: return "TXT_FILE_REFUSED_NOT_LIST_FILE";
        case KITFileRefusal::damaged: return "TXT_FILE_REFUSED_DAMAGED";
        case KITFileRefusal::tooLarge: return "TXT_FILE_REFUSED_TOO_LARGE";
        case KITFileRefusal::notItemTable: return "TXT_FILE_REFUSED_NOT_ITEM_TABLE";
        case KITFileRefusal::cellTooLong: return "TXT_FILE_REFUSED_CELL_TOO_LONG";
        case KITFileRefusal::notSaved: return "TXT_STORE_NOT_SAVED_NOTHING_IMPORTED";
    }
    return "TXT_FILE_REFUSED_UNREADABLE";
}
