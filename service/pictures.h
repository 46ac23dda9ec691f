#pragma once

// The record of the stored pictures: each picture of an account is held by
// one journal entry or receivable/payable (with its book), or by none while
// it is a fresh upload of the user who stored it. Who may see, replace or
// delete a held picture is decided by the holding entry's own rules, which
// the two entry families give here.

#include "database.h"
#include "service.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vemo::service {

// Values of pictures.held_kind.
inline constexpr const char *kHeldByJournal = "journal";
inline constexpr const char *kHeldByYsyf = "ysyf";

struct PictureHolder {
    const char *kind; // kHeldByJournal or kHeldByYsyf
    std::int64_t id;
    std::string jzbnum;
};

// The object paths ("picname") an attachment JSON names, each once, in
// slot order. A text that is no JSON array names none.
std::vector<std::string> attachmentNames(const std::string &json);

// Before an insert or update is stored (holder.id 0 for a new entry): the
// attachment JSON without the names of pictures that are not stored any
// more (the text unchanged when it names none). Refuses (400) a name of a
// picture that another entry holds, or that is another user's fresh upload
// or another account's.
std::string keptAttachments(Database &db, const Session &session, const PictureHolder &holder,
                            const std::string &json);

// Before an insert or update is committed: refuses (400) unless every path
// the attachment JSON names is a picture `holder` holds already or a fresh
// upload of the session's user; then the entry holds exactly those. The
// records of the pictures it held and no longer names go; their stored
// files are returned, to be removed after the commit.
std::vector<std::string> holdPictures(Database &db, const Session &session, const PictureHolder &holder,
                                      const std::string &json);

// The records of the pictures one entry holds (deleting the entry), or
// up to `limit` of those the entries of a book hold (a step of deleting the
// book), go; their stored files.
std::vector<std::string> releasePictures(Database &db, const char *kind, std::int64_t id);
std::vector<std::string> releaseBookPictures(Database &db, std::int64_t owner, const std::string &jzbnum,
                                             std::int64_t limit);

// Removes stored files, named relative to the data folder; a name that
// would leave the folder is skipped.
void removeStoredFiles(const std::string &dataDir, const std::vector<std::string> &stored);

// The entry families' own rules for a stored row, also deciding who may
// see (view) or write (change) the pictures it holds. Each refuses with the
// family's message.
void requireJournalView(Database &db, const Session &session, const std::string &jzbnum);
// The entry's update and delete: its book, right "2", the maker unless
// "99", right "7" for another month, and "5" for an entry that settles.
void requireJournalChange(Database &db, const Session &session, const std::string &jzbnum, std::int64_t makerId,
                          const std::string &jdate, const std::string &jfid);
void requireYsyfView(Database &db, const Session &session, const std::string &jzbnum);
void requireYsyfChange(Database &db, const Session &session, const std::string &jzbnum, std::int64_t makerId,
                       const std::string &ydate);

} // namespace vemo::service
