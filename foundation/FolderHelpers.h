#pragma once
// The folder helpers of the data folder: make a folder path with its missing
// parents, delete a file or a folder tree, and give the ad cache folder.
//
// DeletePathTree never follows a symbolic link and never leaves the folder it
// was given: a link (to a file or a folder) is removed as the link itself,
// and every entry is reached relative to its already opened parent, so a
// folder swapped for a link while the tree is deleted is not entered either.
#include "platform/CString.h"
#include "platform/types.h"

// 1 when `path` exists afterwards (as a folder or anything else), 0 when a
// folder on the way could not be made. Folders made before a failure stay.
// Empty pieces (doubled separators) are skipped. New folders are private to
// the user (0700).
int CreateFolderPath(const char* path);

// Deletes a file (or a link), or everything inside a folder; with
// `removeFolder` the emptied folder goes too. Nonzero on success. Stops at
// the first entry that cannot be deleted, keeping the folder and what was
// not deleted yet; a null path gives 0.
BOOL DeletePathTree(const char* path, BOOL removeFolder);

// "<data folder>/AdCache", made when missing; a failure to make it is logged
// and the path returned all the same. Empty when there is no data folder
// (nothing installed for this user), so that nothing lands elsewhere.
CString GetAdCacheFolder();
