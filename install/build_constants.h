// The constants that configure the engine for this one publication.
#pragma once

#define FILE_PREFIX "Qa[Atlas-2013]"
#define SHORT_TITLE "Quillmark Atlas (2013)"
#define FULL_TITLE "Quillmark Atlas, 6th Edition, 2013"
#define PUBLISHER_NAME "Quorral Systems"
#define PRODUCT_FAMILY "Leafwork"

constexpr const char SETUP_TITLE[] = "Setup - " SHORT_TITLE;
constexpr const char UNINSTALL_TITLE[] = "Uninstall - " SHORT_TITLE;
constexpr const char DEFAULT_GROUP[] = "Quillmark";
constexpr const char DEFAULT_SUBPATH[] = "Quillmark\\Atlas\\Sixth\\2013";
constexpr const char SETTINGS_KEY[] = "Software\\" PRODUCT_FAMILY "\\" FULL_TITLE;
constexpr const char UNINSTALL_KEY_BASE[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const char DISPLAY_VERSION[] = "2.202";
constexpr unsigned VERSION_MAJOR = 2;
constexpr unsigned VERSION_MINOR = 202;

// The publisher's notice line of the main and agreement dialogs (ISO 8859-1).
constexpr const char NOTICE_LINE[] =
    "\xA9 2013 " PUBLISHER_NAME ". All rights reserved.\nQuillmark is a trade mark of " PUBLISHER_NAME ".";
