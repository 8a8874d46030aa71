// Attribute codes of the report tree.
//
// A report is a tree of attribute sets: the root (the CRQrcRPT itself)
// holds the reports in list 0x10101 and the data definitions in list
// 0x10105; a report holds its sections, units and items in lists 0x10102,
// 0x10103 and 0x10104, a section its own units and items under the same
// codes, and a unit its own items. Every node has its kind in 0x10001 and
// its name in 0x10002. Drawing attributes (fonts, lines, fills) use the
// small codes of the drawing context and are not listed here.
#pragma once

// Node kinds (RQRC_NODE_KIND). A section's kind is never read or written.
enum : int {
    RQRC_KIND_ROOT = 1,
    RQRC_KIND_REPORT = 2,
    RQRC_KIND_UNIT = 4,
    RQRC_KIND_DATA = 5,
    RQRC_KIND_ITEM = 6,
};

// Codes shared by every node, and those of reports and sections.
enum : int {
    RQRC_NODE_KIND = 0x10001,     // int: node kind
    RQRC_NAME = 0x10002,          // string: name
    RQRC_CONDITION = 0x10003,     // string: display condition name (items, units)
    RQRC_KEY_NAME = 0x10004,      // string: key name (key-break units)
    RQRC_DATA_NAME = 0x10005,     // string: data definition read; empty = none
    RQRC_FIRST_RECORD = 0x10007,  // int
    RQRC_LAST_RECORD = 0x10008,   // int
    RQRC_DIRECTION = 0x10009,     // int: 1 top to bottom, 2 left to right, 3 right to left
    RQRC_KEYS = 0x10010,          // string list: (name, expression) pairs
    RQRC_TOTAL_CONDITIONS = 0x10011,    // string list: (name, expression) pairs
    RQRC_DISPLAY_CONDITIONS = 0x10012,  // string list: (name, expression) pairs
    RQRC_COMPUTED_VALUES = 0x10013,     // string list: (name, expression) pairs
    RQRC_REPORT_OPTIONS = 0x11001,      // int: bit 0 = takes part in image auto-save
};

// Lists of the tree (all of type attribute list).
enum : int {
    RQRC_LIST_REPORTS = 0x10101,   // root: reports
    RQRC_LIST_SECTIONS = 0x10102,  // report: sections
    RQRC_LIST_UNITS = 0x10103,     // report, section: units
    RQRC_LIST_ITEMS = 0x10104,     // report, section, unit: items
    RQRC_LIST_DATA = 0x10105,      // root: data definitions
};

// Paper of a report, or of a section with its own paper; lengths in 0.01 mm.
enum : int {
    RQRC_PAPER_KIND = 0x10201,    // int: DMPAPER number (9 = A4)
    RQRC_ORIENTATION = 0x10203,   // int: 2 landscape, anything else portrait
    RQRC_BACK_IMAGE = 0x10206,    // string: background image file of the page
    RQRC_PAPER_WIDTH = 0x10207,
    RQRC_PAPER_HEIGHT = 0x10208,
    RQRC_MARGIN_LEFT = 0x10209,
    RQRC_MARGIN_TOP = 0x1020A,
    RQRC_MARGIN_RIGHT = 0x1020B,
    RQRC_MARGIN_BOTTOM = 0x1020C,
    RQRC_BACK_LEFT = 0x1020D,     // background image rectangle
    RQRC_BACK_TOP = 0x1020E,
    RQRC_BACK_RIGHT = 0x1020F,
    RQRC_BACK_BOTTOM = 0x10210,
};

// Codes of the root. The report editor's settings are carried along
// unread: 0x10F01, 0x10F10 .. 0x10F18 and 0x10F20.
enum : int {
    RQRC_EDITOR_LAYOUT = 0x10F01,
    RQRC_SHOW_BACK_IMAGE = 0x10F02,  // int: show the page background on screen
    RQRC_EDITOR_SETTING_FIRST = 0x10F10,
    RQRC_EDITOR_SETTING_LAST = 0x10F18,
    RQRC_IMAGE_CACHE_SIZE = 0x10F19,  // int: capacity of the item image cache (64 when absent)
    RQRC_EDITOR_CHART = 0x10F20,
    RQRC_SAVE_INFO = 0x10FF0,         // int: save information
};

// Sections.
enum : int {
    RQRC_SECTION_PLACEMENT = 0x12001,  // int: 1 flow, 2 arranged frames, 3 own paper
    RQRC_FRAME_X = 0x12002,
    RQRC_FRAME_Y = 0x12003,
    RQRC_FRAME_WIDTH = 0x12004,
    RQRC_FRAME_HEIGHT = 0x12005,
    RQRC_FRAME_ORDER = 0x12006,        // int: 1 .. 7
    RQRC_SECTION_NEW_PAGE = 0x12009,
    RQRC_RECORD_CONDITION = 0x1200A,   // string: operator field and a number
    RQRC_MINIMUM_ROOM = 0x1200B,
    RQRC_FRAME_COLUMNS = 0x1200C,
    RQRC_FRAME_ROWS = 0x1200D,
    RQRC_FRAME_GAP_X = 0x1200E,
    RQRC_FRAME_GAP_Y = 0x1200F,
    RQRC_REPEAT_START = 0x12010,
};

// Units.
enum : int {
    RQRC_UNIT_KIND = 0x13001,         // int: RQRC_UNIT_* below
    RQRC_UNIT_FAR_EDGE = 0x13003,     // int: footers placed against the far edge
    RQRC_UNIT_EXTENT = 0x13004,       // int: extent along the direction of flow
    RQRC_UNIT_COLLECT_ITEMS = 0x13005,  // string list: collected items continued here
    RQRC_UNIT_NEW_PAGE = 0x13006,
};

// Unit kinds (RQRC_UNIT_KIND).
enum : int {
    RQRC_UNIT_HEADER = 1,
    RQRC_UNIT_HEADER_CONTINUED = 2,
    RQRC_UNIT_FOOTER_CONTINUED = 3,
    RQRC_UNIT_FOOTER = 4,
    RQRC_UNIT_BAND = 5,
    RQRC_UNIT_DETAIL = 6,
    RQRC_UNIT_DETAIL_CONDITIONAL = 7,
    RQRC_UNIT_AFTER_DETAIL = 8,
    RQRC_UNIT_KEY_BREAK_AFTER = 9,
    RQRC_UNIT_BEFORE_DETAIL = 10,
    RQRC_UNIT_KEY_BREAK_BEFORE = 11,
};

// Data definitions (node kind 5; name 0x10002, records 0x10007 and 0x10008).
enum : int {
    RQRC_DATA_KIND = 0x14001,          // int: RQRC_DATA_KIND_* below
    RQRC_DATA_FIELD_NAMES = 0x14002,   // string list
    RQRC_DATA_SAMPLE_PATTERNS = 0x14003,  // string list
    RQRC_DATA_SAMPLE_COUNT = 0x14004,
    RQRC_DATA_FILE = 0x14005,          // string: file name or URL
    RQRC_DATA_DELIMITER = 0x14006,     // string: first character
    RQRC_DATA_QUOTE = 0x14007,         // string: first character
    RQRC_DATA_TABLE = 0x14009,
    RQRC_DATA_CONNECTION = 0x1400B,
    RQRC_DATA_COMMAND = 0x1400C,
    RQRC_DATA_FIELD_FLAG = 0x1400F,    // int: 1 = the first record names the fields
    RQRC_DATA_ORACLE_DATABASE = 0x14011,
    RQRC_DATA_ORACLE_USER = 0x14012,
    RQRC_DATA_ORACLE_PASSWORD = 0x14013,
    RQRC_DATA_DIRECT = 0x14014,        // int: 1 = read the source itself, no work copy
    RQRC_DATA_SORT_KEY = 0x14015,      // string: sort-key expression of the pages
    RQRC_DATA_PACKAGE_ENTRY = 0x14016, // int: entry of the CSV data in the package
};

// Data kinds (RQRC_DATA_KIND).
enum : int {
    RQRC_DATA_KIND_CSV = 1,
    RQRC_DATA_KIND_TABLE = 4,
    RQRC_DATA_KIND_COMMAND = 5,
    RQRC_DATA_KIND_SAMPLE = 6,
    RQRC_DATA_KIND_ORACLE = 7,
    RQRC_DATA_KIND_ACCESS = 8,
    RQRC_DATA_KIND_PACKAGE = 9,
};

// Items (node kind 6; name 0x10002, condition 0x10003).
enum : int {
    RQRC_ITEM_X = 0x15001,
    RQRC_ITEM_Y = 0x15002,
    RQRC_ITEM_WIDTH = 0x15003,
    RQRC_ITEM_HEIGHT = 0x15004,
    RQRC_ITEM_TEXT_SOURCE = 0x15005,  // int: 1 fixed text, 2 data field, 3 expression
    RQRC_ITEM_KIND = 0x15006,         // int: RQRC_ITEM_KIND_* below; any other value is text
    RQRC_ITEM_FIGURE_TYPE = 0x15007,
    RQRC_ITEM_FIGURE_CORNER = 0x15008,
    RQRC_ITEM_CALCULATION = 0x15009,  // string: expression
    RQRC_ITEM_FIELD_OWNER = 0x1500A,  // int: 2 = the report's main record, else the item's part
    RQRC_ITEM_LINK_FIELD = 0x1500B,   // string: field name
    RQRC_ITEM_FORMAT = 0x1500D,       // string: value format
    RQRC_ITEM_VALUE = 0x1500E,        // string: fixed text
    RQRC_ITEM_COLLECT = 0x1500F,
    RQRC_ITEM_AUTO_ADJUST = 0x15010,
    RQRC_ITEM_COLLECT_GROUP = 0x15011,
    RQRC_ITEM_OLE_ID = 0x15012,
    RQRC_ITEM_OLE_VALUE = 0x15013,    // int: 1 the fixed text, 2 the item text
    RQRC_ITEM_FIGURE_ROUND = 0x15014,
    RQRC_ITEM_OLE_FLAGS = 0x15015,
    RQRC_ITEM_IMAGE_ID = 0x15016,     // int: fixed image id of the image store
    RQRC_ITEM_LINE_START_MARK = 0x15017,
    RQRC_ITEM_LINE_END_MARK = 0x15018,
    RQRC_ITEM_ROTATION = 0x15019,
    RQRC_ITEM_IMAGE_FILE = 0x1501A,   // string: image file name (kind 10)
    RQRC_ITEM_DLL_INT = 0x1501B,
    RQRC_ITEM_DLL_TEXT = 0x1501C,
    RQRC_ITEM_DLL_LIBRARY = 0x1501D,
    RQRC_ITEM_DLL_FUNCTION = 0x1502E,
    RQRC_ITEM_BARCODE_FIRST = 0x15051,  // barcode settings 0x15051 .. 0x1505B
    RQRC_ITEM_BARCODE_LAST = 0x1505B,
};

// Barcode settings of an item of kind 12, with the values taken when a code
// is absent (RQRC_BARCODE_DEFAULT_*). The item must also carry the image
// fit (drawing code 266; 2 stretches the symbol); the alignments are the
// drawing codes 264 (absent: 1, centred) and 265 (absent: 4, middle).
enum : int {
    RQRC_BARCODE_SYMBOLOGY = 0x15051,     // int: BarcodeSymbology (render/barcode/barcode.h)
    RQRC_BARCODE_RATIO = 0x15052,         // int: wide-to-narrow ratio, or the ITF bearer bars
    RQRC_BARCODE_DIGITS = 0x15053,        // int: 1 shows the human-readable digits
    RQRC_BARCODE_ORIENTATION = 0x15054,   // int: 0 .. 3, quarter turns counter-clockwise
    RQRC_BARCODE_CHECK = 0x15055,         // int: 1 adds the check character
    RQRC_BARCODE_FACE = 0x15056,          // string: face of the digits
    RQRC_BARCODE_BAR_COLOR = 0x15057,     // COLORREF
    RQRC_BARCODE_DIGIT_COLOR = 0x15058,   // COLORREF
    RQRC_BARCODE_BACK_COLOR = 0x15059,    // COLORREF
    RQRC_BARCODE_NW7_START = 0x1505A,     // int: 0 the data's own, 1 .. 4 A .. D
    RQRC_BARCODE_NW7_STOP = 0x1505B,      // int: as the start
};
enum : int {
    RQRC_BARCODE_DEFAULT_HALIGN = 1,
    RQRC_BARCODE_DEFAULT_VALIGN = 4,
    RQRC_BARCODE_DEFAULT_SYMBOLOGY = 1,
    RQRC_BARCODE_DEFAULT_RATIO = 0,
    RQRC_BARCODE_DEFAULT_DIGITS = 1,
    RQRC_BARCODE_DEFAULT_ORIENTATION = 0,
    RQRC_BARCODE_DEFAULT_CHECK = 1,
    RQRC_BARCODE_DEFAULT_BAR_COLOR = 0,
    RQRC_BARCODE_DEFAULT_DIGIT_COLOR = 0,
    RQRC_BARCODE_DEFAULT_BACK_COLOR = 0xFFFFFF,
    RQRC_BARCODE_DEFAULT_NW7_START = 1,
    RQRC_BARCODE_DEFAULT_NW7_STOP = 1,
};
// The face of the digits when the item names none.
inline constexpr const char16_t* RQRC_BARCODE_DEFAULT_FACE = u"ＭＳ ゴシック";

// Item kinds (RQRC_ITEM_KIND).
enum : int {
    RQRC_ITEM_KIND_FIGURE = 1,
    RQRC_ITEM_KIND_LINE = 2,
    RQRC_ITEM_KIND_BINARY_IMAGE = 4,  // image from a binary field
    RQRC_ITEM_KIND_FIELD_IMAGE = 5,   // image file named by a field
    RQRC_ITEM_KIND_OLE = 7,
    RQRC_ITEM_KIND_FIXED_IMAGE = 8,
    RQRC_ITEM_KIND_CHART = 9,
    RQRC_ITEM_KIND_IMAGE_FILE = 10,
    RQRC_ITEM_KIND_DLL = 11,
    RQRC_ITEM_KIND_BARCODE = 12,
};
