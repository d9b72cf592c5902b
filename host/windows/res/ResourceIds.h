/*
 * Resource numbers by which the Windows host loads its icon and menu bitmaps.
 */
#pragma once
#define IDI_TARVIK 1
#define IDB_TITLE 101
#define IDB_SHUTDOWN 102
