// Attribute codes of the run settings (CRQrcCMD, engine/command.h).
//
// Every writer of run settings (the command line, command files, print-image
// package scripts, automation methods, the print dialogs) stores these codes
// and every reader (report set, print job, viewer, controls) reads them.
// Besides them the run settings hold the report tree's data-definition list
// RQRC_LIST_DATA (0x10105) and the section repeat start RQRC_REPEAT_START
// (0x12010) of engine/report_codes.h, which are merged into a report.
//
// Types: I integer, S UTF-16 string, R rectangle, CS string list.
#pragma once

enum : int {
    RQRC_CMD_DOCUMENT = 0xF0000,        // S: document to open
    RQRC_CMD_PRINTER = 0xF0001,         // S: printer; empty, NULL or absent = the application printer
    RQRC_CMD_FIRST_PAGE = 0xF0002,      // I: first page to print, 1-based
    RQRC_CMD_LAST_PAGE = 0xF0003,       // I: last page to print
    RQRC_CMD_OUTPUT_FILE = 0xF0004,     // S: print to this file without asking
    RQRC_CMD_PAPER = 0xF0005,           // S: paper name of the printer, or "#" and a paper id
    RQRC_CMD_REDUCE = 0xF0007,          // I: reduce to the paper, 1 = on; absent counts as on
    RQRC_CMD_ENLARGE = 0xF0008,         // I: enlarge to the paper, 1 = on; absent counts as off
    RQRC_CMD_TRAY = 0xF0009,            // S: bin name of the printer, or "#" and a bin id
    RQRC_CMD_ORIENTATION = 0xF000A,     // I: 0 the report's, 1 portrait, 2 landscape
    RQRC_CMD_OFFSET_X = 0xF000B,        // I: horizontal print offset, 0.01 mm
    RQRC_CMD_OFFSET_Y = 0xF000C,        // I: vertical print offset, 0.01 mm
    RQRC_CMD_PRINT_DIALOG = 0xF000D,    // I: print with the print dialog (presence counts)
    RQRC_CMD_DEVICE_COPIES = 0xF000E,   // I: copies made by the printer driver
    RQRC_CMD_DEVICE_COLLATE = 0xF000F,  // I: collate for RQRC_CMD_DEVICE_COPIES, 1 = collate
    RQRC_CMD_JOB_COPIES = 0xF0010,      // I: copies made by the print job itself
    RQRC_CMD_JOB_COLLATE = 0xF0011,     // I: collate for RQRC_CMD_JOB_COPIES
    RQRC_CMD_DIVISION = 0xF0012,        // I: split the spool by page sort value, 1 = on
    RQRC_CMD_SORT_LIST_FILE = 0xF0013,  // S: sort list file
    RQRC_CMD_PROGRESS = 0xF0014,        // I: progress dialog; absent or 1 shown, else not shown
    RQRC_CMD_RANGE_KIND = 0xF0015,      // I: page range of the print dialogs: 0 all, 1 current, 2 range
    RQRC_CMD_TITLE = 0xF0022,           // S: window and report set title
    RQRC_CMD_SHOW_WINDOW = 0xF0023,     // I: show command of the viewer's main window (1, 2, 3, 5, 6, 8)
    RQRC_CMD_ZOOM = 0xF0024,            // I: 25 .. 300, -1 page width, -2 whole page
    RQRC_CMD_WINDOW_RECT = 0xF0025,     // R: main window rectangle
    RQRC_CMD_AUTOMATION = 0xF0026,      // I: 1 = started for automation or embedding
    RQRC_CMD_ITEM_PATHS = 0xF0030,      // CS: item paths of fixed item values
    RQRC_CMD_ITEM_VALUES = 0xF0031,     // CS: the values, parallel to RQRC_CMD_ITEM_PATHS
    RQRC_CMD_DEFAULT_PATH = 0xF0032,    // S: default folder (registry settings slot 3)
    RQRC_CMD_BITMAP_PATH = 0xF0033,     // S: bitmap folder (registry settings slot 5)
    RQRC_CMD_PRINTER_LIST = 0xF0034,    // S: comma-separated printer names the print dialog offers
};
