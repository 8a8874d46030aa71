// The viewer's identifiers: the document class and file type, the
// templates, and the command ids its menus, toolbars and windows send
// through the command router (platform/ui/command_router.h).
#pragma once

namespace qvra {

inline constexpr const char16_t* kAppName = u"Quorvel Report 2000 Preview";
inline constexpr const char16_t* kClassId = u"{74F04513-5AF1-11D4-A7EA-5A3C7D91E2B0}";
inline constexpr const char16_t* kProgId = u"Qvrfv.Document.1";
inline constexpr const char16_t* kExtension = u".qvd";
inline constexpr const char16_t* kFileTypeName = u"Quorvel Report Document";
inline constexpr const char16_t* kClassName = u"Quorvel Report Preview Document";
inline constexpr const char16_t* kUntitled = u"無題";
inline constexpr const char16_t* kReady = u"ﾚﾃﾞｨ";
inline constexpr const char16_t* kFileFilter = u"Quorvel Report ﾌｧｲﾙ (*.qvd)|*.qvd|全てのﾌｧｲﾙ(*.*)|*.*||";

// The program's own icon (a resource of the program; installed for the
// desktop entry under this name).
inline constexpr const char* kIconName = "qvrfv10";
inline constexpr const char* kIconResource = ":/qvrfv/qvrfv10.svg";

// Document templates: without a document (menu with Open and Exit,
// toolbar 128) and with one (Close instead, toolbar 129).
inline constexpr int kTemplateEmpty = 130;
inline constexpr int kTemplateDocument = 135;
inline constexpr int kToolbarEmpty = 128;
inline constexpr int kToolbarDocument = 129;

// Message ids of the message table.
inline constexpr unsigned kMsgOleInit = 100;
inline constexpr unsigned kMsgCannotOpen = 11007;
inline constexpr unsigned kMsgFileNotFound = 11008;
inline constexpr unsigned kMsgNoFileName = 11010;
inline constexpr unsigned kMsgUnknownError = 11024;
inline constexpr unsigned kMsgSortInfo = 11058;

// Commands.
enum : int {
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_PRINT_SETUP = 57606,
    ID_FILE_PRINT = 57607,
    ID_FILE_PRINT_DIRECT = 57608,
    ID_FILE_PRINT_PREVIEW = 57609,
    ID_FILE_SEND_MAIL = 57612,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_HELP_FINDER = 57667,
    ID_HELP = 57670,  // F1: help on the window that has the focus
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
    ID_ZOOM_COMBO = 32771,
    ID_PRINT_AND_END = 32772,
    ID_BACKGROUND = 32773,
    ID_SORT_PRINT = 32774,
    ID_SORT_LIST_FILE = 32775,
    ID_PRINTER_SETUP = 10015,
    ID_ZOOM_FIRST = 12000,  // 12000 .. 12009: the zoom steps
    ID_ZOOM_LAST = 12009,
    ID_ABOUT_FROM_PANE = 12010,
    ID_PAGE_CHANGED = 15007,
    // The idle message of the status bar, and the message that asks the
    // frame to show a message id there.
    AFX_IDS_IDLEMESSAGE = 57345,
    WM_SETMESSAGESTRING = 0x362,
};

// Help contexts: a window's is its resource id above this base.
inline constexpr unsigned kHelpBaseResource = 0x20000;

// The zoom of commands 12000 .. 12009.
inline constexpr int kZoomOfCommand[10] = {100, 300, 250, 200, 150, 75, 50, 25, -1, -2};

}  // namespace qvra
