#pragma once

#include <QString>

// Keeps the app's files to their owner: chats, attachments and keys are nobody
// else's business on a shared machine. New files and folders are created
// owner-only (the process's file-creation mask), and what an older version left
// readable is tightened once per folder and run. Only permission bits change;
// no stored file is ever rewritten for it.
namespace FilePrivacy
{
// Files and folders created from now on get no group or other bits. Idempotent.
void restrictNewFiles();

// Creates the folder (and its parents) owner-only when missing, then takes the
// group and other bits off it and everything below it. Symbolic links are never
// followed. Returns false when the folder could not be created.
bool secureFolder(const QString &path);

// Takes the group and other bits off one file (or folder), without following a
// symbolic link in its place. False when that failed.
bool makeOwnerOnly(const QString &path);

// A file the app has just made (a copy, an export): read and write for the owner
// only (0600), whatever mode it was given. A symbolic link is left alone.
bool makePrivateFile(const QString &path);
} // namespace FilePrivacy
