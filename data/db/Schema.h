/*
 * Holds the table names, CREATE texts, ALTER texts and version numbers used to build a new
 * database or bring an older one up to date. Everything is a compile-time constant, so nothing
 * here runs or keeps state. The name, the CREATE text and the version number of a table are
 * separate constants, so a change to one has to be matched in the others.
 */
#pragma once
// The tables of Main.db. The CREATE texts fix the column order on which the
// "SELECT *" readers depend; they are kept byte for byte, tabs included.
#include "platform/types.h"

namespace schema {

constexpr const char* kVersionTable = "QV_TAB_VERSION";
constexpr const char* kLoopTable = "QV_TAB_LOOP";
constexpr const char* kFrameTable = "QV_TAB_FRAME";
constexpr const char* kContactTable = "QV_TAB_CONTACT";
constexpr const char* kCommentsTable = "QV_TAB_COMMENTS";
constexpr const char* kAdFrameTable = "QV_TAB_AD_FRAME";
constexpr const char* kRequestStashTable = "QV_TAB_REQUEST_STASH";
// Written by earlier versions; never created, emptied at every start.
constexpr const char* kSubscriberTable = "QV_TAB_SUBSCRIBER";

constexpr const char* kCreateVersionTable =
    "CREATE TABLE QV_TAB_VERSION (TABLE_NAME\t\tTEXT,VERSION\t\tINTEGER)";
constexpr const char* kCreateLoopTable =
    "CREATE TABLE QV_TAB_LOOP (LOCAL_ID\t\tINTEGER PRIMARY KEY,LOOP_ID\t\tINTEGER,"
    "OWNER_NAME\t\tTEXT,CAPTION\t\tTEXT,DESCRIPTION\tTEXT,KEYWORDS\t\tTEXT,PUBLIC\t\t\tINTEGER,"
    "COLLABORATIVE\tINTEGER,SHAREABLE\t\tINTEGER,COMMENTABLE\tINTEGER,TYPE\t\t\tTEXT,"
    "MAX_FRAMES\t\tINTEGER,CREATION_DATE\tINTEGER,MODIFIED_DATE\tINTEGER,LOOP_TYPE\t\tINTEGER,"
    "NOW_PLAYING\tINTEGER,USER_CATEGORY\tTEXT)";
// THUMB_IMAGE_WIDTH and UPDATED_FRAME_DATE stand last, in that order, because ALTER TABLE can only
// append. A table upgraded by the two statements below then has the same column order as a new
// one.
constexpr const char* kCreateFrameTable =
    "CREATE TABLE QV_TAB_FRAME (LOCAL_ID\t\tINTEGER PRIMARY KEY,FRAME_ID\t\tINTEGER,"
    "LOOP_ID\t\tINTEGER,CAPTION\t\tTEXT,ORDER_NUM\t\tINTEGER,ROTATION\t\tINTEGER,URL\t\t\tTEXT,"
    "CREATION_DATE\t\tINTEGER,EXPIRATION_DATE\tINTEGER,SAVEABLE\t\tINTEGER,MY_FRAME\t\tINTEGER,"
    "AUTHOR_NAME\tTEXT,THUMB_IMAGE_URL\tTEXT,ZOOM_IMAGE_URL\t\tTEXT,ZOOM_AD_URL\t\tTEXT,"
    "VIEW_COUNT\t\tINTEGER,THUMB_IMAGE_WIDTH\tINTEGER,UPDATED_FRAME_DATE     INTEGER)";
constexpr const char* kCreateContactTable =
    "CREATE TABLE QV_TAB_CONTACT (LOCAL_ID\t\tINTEGER PRIMARY KEY,NAME\t\t\tTEXT,"
    "EMAIL\t\t\tTEXT)";
constexpr const char* kCreateCommentsTable =
    "CREATE TABLE QV_TAB_COMMENTS (LOCAL_ID\t\tINTEGER PRIMARY KEY,COMMENT_ID     INTEGER,"
    "LOOP_ID        INTEGER,FRAME_ID       INTEGER,AUTHOR_NAME\tTEXT,COMMENT_TEXT\tTEXT,"
    "CREATION_DATE\tINTEGER)";
constexpr const char* kCreateAdFrameTable =
    "CREATE TABLE QV_TAB_AD_FRAME (LOCAL_ID\t\tINTEGER PRIMARY KEY,AD_TYPE\t\tTEXT,"
    "CAPTION\t\tTEXT,CLICK_URL\t\tTEXT,AD_IMAGE_PATH\tTEXT)";
constexpr const char* kCreateRequestStashTable =
    "CREATE TABLE QV_TAB_REQUEST_STASH (LOCAL_ID\t\tINTEGER PRIMARY KEY,REQUEST_ID     TEXT,"
    "VALUE_1\t\tINTEGER,VALUE_2\t\tINTEGER,TEXT_PARAM\t\tTEXT)";

// Version 1 of the frame table lacks both columns and version 2 lacks only the second. SQLite
// rejects adding a column that exists, so each statement suits only a table without its column.
// Rows already present read NULL in the new column.
constexpr const char* kAddThumbImageWidth =
    "ALTER TABLE QV_TAB_FRAME ADD THUMB_IMAGE_WIDTH INTEGER";
constexpr const char* kAddUpdatedFrameDate =
    "ALTER TABLE QV_TAB_FRAME ADD UPDATED_FRAME_DATE INTEGER";

// Current versions; a table without a version row counts as version 1.
constexpr ULONG kFrameTableVersion = 3;
constexpr ULONG kOtherTablesVersion = 1;

}  // namespace schema
