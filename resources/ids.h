// SPDX-License-Identifier: GPL-3.0-or-later
// Resource ids: menu, accelerators, dialogs and their controls, strings.
#pragma once

namespace ids {

// Menu 1010 and accelerator table 1090.
inline constexpr int MENU_MAIN = 1010;
// The main window's help subtable in help_library.cpp repeats 1011 to 1021 as bare numbers, so a
// menu item renumbered here must be changed there too; otherwise F1 on it falls back to panel 100.
inline constexpr int MI_FILE = 1011;
inline constexpr int MI_RESTART = 1012;
inline constexpr int MI_EXIT = 1013;
inline constexpr int MI_CONFIG = 1014;
inline constexpr int MI_EXTRAS = 1015;
inline constexpr int MI_PACK_ALL = 1016;
inline constexpr int MI_HELP = 1017;
inline constexpr int MI_HELP_INDEX = 1018;
inline constexpr int MI_HELP_GENERAL = 1019;
inline constexpr int MI_HELP_USING = 1020;
inline constexpr int MI_PRODUCT_INFO = 1021;
inline constexpr int ACCEL_MAIN = 1090;

// Main window, dialog 2001.
inline constexpr int DLG_MAIN = 2001;
// Controls and menu items share one help subtable, and helpPanelFor takes the first match. An id
// must therefore not occur in both groups.
inline constexpr int CB_AREAS = 2002;
inline constexpr int PB_SHOW_DELETED = 2003;
inline constexpr int PB_PACK_AREA = 2004;
inline constexpr int CNR_MAILS = 2005;
inline constexpr int PB_UNDELETE = 2006;
inline constexpr int PB_PREVIEW = 2007;
inline constexpr int PB_END = 2008;
inline constexpr int PB_HELP = 2009;

// Configuration dialog 2020.
inline constexpr int DLG_CONFIG = 2020;
// The group boxes 2021, 2023 and 2029 have no help entry of their own; for them helpPanelFor
// answers with the dialog's extended panel, 300.
inline constexpr int GB_DIRECTORY = 2021;
inline constexpr int EF_DIRECTORY = 2022;
inline constexpr int GB_OTHER = 2023;
inline constexpr int CK_NOTIFY_SOUND = 2024;
inline constexpr int CK_ONLY_DELETED = 2025;
inline constexpr int PB_APPLY = 2026;
inline constexpr int PB_CANCEL = 2027;
inline constexpr int PB_CONFIG_HELP = 2028;
// Numbers do not set the order in the dialog: ConfigDialog lists 2029 to 2031 straight after 2022,
// ahead of 2023.
inline constexpr int GB_FIDOCONFIG = 2029;
inline constexpr int CK_USE_FIDOCONFIG = 2030;
inline constexpr int EF_FIDOCONFIG = 2031;

// Icon of the windows.
inline constexpr int ICON_MAIN = 900;

// Preview dialog 2040.
inline constexpr int DLG_PREVIEW = 2040;
// The header fields are not in the preview's help subtable, so 2041 to 2048 all lead to its
// extended panel, 400.
inline constexpr int EF_PV_FROM = 2041;
inline constexpr int EF_PV_ADDRESS = 2042;
inline constexpr int EF_PV_TO = 2044;
inline constexpr int EF_PV_TO_ADDRESS = 2045;  // not filled
inline constexpr int EF_PV_SUBJECT = 2046;
inline constexpr int EF_PV_WRITTEN = 2047;
inline constexpr int EF_PV_ARRIVED = 2048;
// From here to 2056 each control has its own help panel, rising by ten: 2049 gives 410 and 2056
// gives 480.
inline constexpr int MLE_PV_TEXT = 2049;
inline constexpr int PB_PV_UNDELETE = 2050;
inline constexpr int PB_PV_FIRST = 2051;
inline constexpr int PB_PV_PREV = 2052;
inline constexpr int PB_PV_NEXT = 2053;
inline constexpr int PB_PV_LAST = 2054;
inline constexpr int PB_PV_CANCEL = 2055;
inline constexpr int PB_PV_HELP = 2056;
inline constexpr int ST_PV_TO = 2057;
inline constexpr int ST_PV_SUBJECT = 2058;
inline constexpr int ST_PV_FROM = 2059;
inline constexpr int GB_PV_HEADER = 2060;
inline constexpr int GB_PV_TEXT = 2061;

// Pack progress dialog 2070.
inline constexpr int DLG_PACK = 2070;
// Dialog 2070 has no row in the help table, so helpPanelFor returns kNoHelpPanel for its controls.
inline constexpr int PB_PACK_CANCEL = 2071;
inline constexpr int ST_PACK_LINE = 2072;
inline constexpr int ST_PACK_AREA = 2073;

// Product information 2080 and its bitmap 901.
inline constexpr int DLG_ABOUT = 2080;
inline constexpr int PB_ABOUT_OK = 2081;
inline constexpr int ST_ABOUT_VERSION = 2082;
inline constexpr int ST_ABOUT_FREEWARE = 2083;
inline constexpr int ST_ABOUT_AUTHORS = 2084;
inline constexpr int ST_ABOUT_REPORT_1 = 2085;
inline constexpr int ST_ABOUT_REPORT_2 = 2086;
// Serves both as the bitmap's number and as the id of the static control in AboutDialog that shows
// it, hence a value outside the 2080 range.
inline constexpr int BMP_PRODUCT = 901;

// Strings 501 to 564.
inline constexpr int STR_TITLE = 501;
// The texts of 502 to 509 each begin with " - ", so they can follow another text directly.
inline constexpr int STR_SFX_CONFIG = 502;
inline constexpr int STR_SFX_HELP = 503;
inline constexpr int STR_SFX_EXIT = 504;
inline constexpr int STR_SFX_SCAN = 505;
inline constexpr int STR_SFX_LIST = 506;
inline constexpr int STR_SFX_PREVIEW = 507;
inline constexpr int STR_SFX_UNDELETE = 508;
inline constexpr int STR_SFX_PACK = 509;
inline constexpr int STR_RAISE_LIMIT = 510;
inline constexpr int STR_KEY_MAIN = 520;
inline constexpr int STR_KEY_DATA = 521;
inline constexpr int STR_KEY_CONF = 522;
inline constexpr int STR_KEY_PREV = 523;
inline constexpr int STR_COL_DATE = 525;
inline constexpr int STR_COL_FROM = 526;
inline constexpr int STR_COL_TO = 527;
inline constexpr int STR_COL_SUBJECT = 528;
inline constexpr int STR_NO_AREA_CHOSEN = 529;
inline constexpr int STR_IN_PROGRESS = 530;
inline constexpr int STR_NO_DELETED_MAILS = 531;
inline constexpr int STR_DELETED_MAILS = 532;
// FindString goes by value alone, so the order of these constants is free. Look through all the
// groups before choosing a new number, since they are not sorted.
inline constexpr int STR_DIR_TOO_LONG = 559;
inline constexpr int STR_END_REFUSED = 540;
inline constexpr int STR_BUSY = 541;
inline constexpr int STR_NO_AREAS = 542;
inline constexpr int STR_COMBO_NO_AREAS = 543;
inline constexpr int STR_NO_DELETED_AREAS = 544;
inline constexpr int STR_COMBO_NO_DELETED_AREAS = 545;
inline constexpr int STR_SEARCH_ERROR = 546;
inline constexpr int STR_NO_INDEX = 547;
// The texts of 548 to 551 open with a colon and expect the area's name in front of them.
inline constexpr int STR_AREA_NOT_FOUND = 548;
inline constexpr int STR_AREA_LOCKED = 549;
inline constexpr int STR_AREA_OPEN_ERROR = 550;
inline constexpr int STR_AREA_NO_DELETED = 551;
inline constexpr int STR_CHOOSE_AREA = 552;
// 554 and 555 are the two halves of one sentence and only make sense together, in this order.
inline constexpr int STR_PACK_CONFIRM = 553;
inline constexpr int STR_PACK_WAIT_1 = 554;
inline constexpr int STR_PACK_WAIT_2 = 555;
inline constexpr int STR_PACK_FAILED = 556;
inline constexpr int STR_HELP_FAILED = 557;
inline constexpr int STR_THREAD_FAILED = 558;
// The text holds the places %1 and %2, which must be filled before it is shown.
inline constexpr int STR_PACK_COUNT = 560;
// The texts of 561 and 564 begin with a blank and a line break, so the prefix stands on a line of
// its own.
inline constexpr int STR_UNDELETE_SKIPPED = 561;   // prefix: area and the dates of the mails
inline constexpr int STR_UNDELETE_IO_ERROR = 562;  // prefix: area
inline constexpr int STR_AREA_UNSOUND = 564;       // prefix: area and what is damaged where
// Strings of the resizable windows, sorting and filter (610 to 629).
inline constexpr int STR_ALREADY_RUNNING = 610;
inline constexpr int STR_FILTER_HINT = 611;  // placeholder of the filter field
inline constexpr int STR_OF = 612;           // "n von m" in the filtered title
inline constexpr int STR_SPLIT_UNCERTAIN = 570;    // preview: kludges and text split by a guess
inline constexpr int STR_LIST_INCOMPLETE = 575;    // prefix: area

// Strings of the tosser's configuration, 590 to 609.
inline constexpr int STR_KEY_TOSSER = 590;
inline constexpr int STR_FIDOCONFIG_UNREADABLE = 591;  // prefix: the file
inline constexpr int STR_FIDOCONFIG_PROBLEMS = 592;    // prefix: file, line and what is wrong
// 593 and 594 are the counterparts of 542 and 543 for areas taken from the tosser's configuration:
// a full message and a short line with a leading blank.
inline constexpr int STR_NO_CONFIG_AREAS = 593;
inline constexpr int STR_COMBO_NO_CONFIG_AREAS = 594;
inline constexpr int STR_FIDOCONFIG_MISSING = 595;

}  // namespace ids
