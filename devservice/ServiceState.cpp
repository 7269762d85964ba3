/*
 * Keeps the service's whole state in one SQLite database and turns requests into Reply objects or
 * thrown ServiceErrors. A request method takes mutex_, loads its loop with LoadLoop, checks rights
 * with a Require helper, validates the body, then writes inside a Transaction and queues
 * notifications for the other members. Those rows wait in the database until a client polls
 * Notifications. The mutex is not recursive and the helpers do not take it, so a helper must run
 * with it held and a request method must not call another one. VerifySignature holds the serial
 * and generation that tie a request to its client; it takes the mutex for itself.
 */
#include "devservice/ServiceState.h"

#include <openssl/rand.h>
#include <sys/stat.h>

#include <array>
#include <ctime>

#include "devservice/Signature.h"

namespace devservice {

namespace {

// Runs at every start, so it must stay repeatable. IF NOT EXISTS leaves an existing table as it
// is, which means that a column added here does not reach a database that already has the table.
// AUTOINCREMENT keeps SQLite from reusing ids of deleted rows. Notifications depend on that, since
// a poll deletes everything up to the seq it has seen.
const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS clients(
  id INTEGER PRIMARY KEY AUTOINCREMENT, signing_key BLOB NOT NULL, serial INTEGER NOT NULL,
  generation INTEGER NOT NULL DEFAULT 1, created INTEGER NOT NULL,
  first TEXT NOT NULL DEFAULT '', last TEXT NOT NULL DEFAULT '', mail TEXT NOT NULL DEFAULT '',
  country TEXT NOT NULL DEFAULT '', postal TEXT NOT NULL DEFAULT '',
  gender TEXT NOT NULL DEFAULT '', age TEXT NOT NULL DEFAULT '',
  copaque TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS loops(
  id INTEGER PRIMARY KEY AUTOINCREMENT, owner INTEGER NOT NULL, name TEXT NOT NULL,
  description TEXT NOT NULL, tags TEXT NOT NULL, public INTEGER NOT NULL,
  collaborative INTEGER NOT NULL, shareable INTEGER NOT NULL, commentable INTEGER NOT NULL,
  tatooable INTEGER NOT NULL, maxframes INTEGER NOT NULL, owner_name TEXT NOT NULL,
  created INTEGER NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, ticket TEXT NOT NULL,
  ownership_ticket TEXT NOT NULL DEFAULT '', web_id TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS members(
  id INTEGER PRIMARY KEY AUTOINCREMENT, loop INTEGER NOT NULL, client INTEGER NOT NULL,
  joined INTEGER NOT NULL, UNIQUE(loop, client));
CREATE TABLE IF NOT EXISTS banned(loop INTEGER NOT NULL, client INTEGER NOT NULL,
  PRIMARY KEY(loop, client));
CREATE TABLE IF NOT EXISTS frames(
  id INTEGER PRIMARY KEY AUTOINCREMENT, loop INTEGER NOT NULL, client INTEGER NOT NULL,
  ord INTEGER NOT NULL, caption TEXT NOT NULL, click TEXT NOT NULL, saveflag INTEGER NOT NULL,
  author TEXT NOT NULL, rotation INTEGER NOT NULL, posted INTEGER NOT NULL,
  image BLOB NOT NULL, thumb BLOB NOT NULL, views INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS comments(
  id INTEGER PRIMARY KEY AUTOINCREMENT, loop INTEGER NOT NULL, frame INTEGER NOT NULL,
  client INTEGER NOT NULL, text TEXT NOT NULL, author TEXT NOT NULL, date INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS notifications(
  seq INTEGER PRIMARY KEY AUTOINCREMENT, client INTEGER NOT NULL, type TEXT NOT NULL,
  path TEXT NOT NULL, data TEXT);
CREATE TABLE IF NOT EXISTS invitations(
  id INTEGER PRIMARY KEY AUTOINCREMENT, loop INTEGER NOT NULL, client INTEGER NOT NULL,
  firstname TEXT NOT NULL, lastname TEXT NOT NULL, sender TEXT NOT NULL,
  message TEXT NOT NULL, recipients TEXT NOT NULL, created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS abuse(
  id INTEGER PRIMARY KEY AUTOINCREMENT, loop INTEGER NOT NULL, frame INTEGER NOT NULL,
  client INTEGER NOT NULL, adult INTEGER NOT NULL, offensive INTEGER NOT NULL,
  copyright INTEGER NOT NULL, other INTEGER NOT NULL, message TEXT NOT NULL,
  created INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS seeds(name TEXT PRIMARY KEY, loop INTEGER NOT NULL);
)sql";

// Ids of different kinds start far apart, so that a client that sends a
// loop id where a frame id belongs is refused instead of hitting another row.
const char* const kFirstIds = R"sql(
INSERT INTO sqlite_sequence(name, seq)
  SELECT 'clients', 7000 WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name='clients');
INSERT INTO sqlite_sequence(name, seq)
  SELECT 'loops', 100 WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name='loops');
INSERT INTO sqlite_sequence(name, seq)
  SELECT 'members', 300 WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name='members');
INSERT INTO sqlite_sequence(name, seq)
  SELECT 'frames', 5000 WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name='frames');
INSERT INTO sqlite_sequence(name, seq)
  SELECT 'comments', 9000 WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name='comments');
)sql";

constexpr const char* kJsonType = "text/x-json";
// Frames, comments and invitations carry short texts; anything longer is a
// client fault, not a photo caption.
constexpr size_t kMaxText = 16 * 1024;

// Seconds since the Unix epoch. The created, joined, posted and date columns are filled from this,
// except where a comment brings its own date.
int64_t Now() {
  return static_cast<int64_t>(time(nullptr));
}

std::string Decimal(uint64_t value) {
  return std::to_string(value);
}

std::string ClientPath(uint32_t client) {
  return "/clients/" + Decimal(client);
}

// Paths name the client they are meant for, so one loop has a different path for each member: loop
// 101 is "/clients/7001/loops/101" for client 7001 and "/clients/7002/loops/101" for client 7002.
// That is why notifications build their path per recipient.
std::string LoopPath(uint32_t client, uint32_t loop) {
  return ClientPath(client) + "/loops/" + Decimal(loop);
}

// Only reads the value to turn it into text and leaves ownership with the caller. A temporary such
// as LoopObject(loop).get() works as an argument because it lives until the end of the full
// expression.
Reply JsonReply(int status, json_object* value) {
  Reply reply;
  reply.status = status;
  reply.contentType = kJsonType;
  reply.body = ToText(value);
  return reply;
}

Reply NoContent() {
  Reply reply;
  reply.status = 204;
  return reply;
}

// Returns the fallback when the body has no such string. Creating methods pass a default and
// updating methods pass the stored value, so that an omitted member stays unchanged while a
// present but empty one clears the text. The limit counts bytes: 16384 are accepted and 16385 give
// a 422. The fallback itself is not measured.
std::string CheckedText(json_object* body, const char* key, const std::string& fallback) {
  std::optional<std::string> value = JsonString(body, key);
  if (!value) return fallback;
  if (value->size() > kMaxText) {
    throw ServiceError(422, Reason::kBadField, std::string("member \"") + key + "\" is too long");
  }
  return *value;
}

// Looks only at the start of the data: at least four bytes, beginning with FF D8 FF. Nothing is
// decoded, so a file that breaks off later still passes.
void CheckJpeg(const std::string& bytes) {
  // The casts are needed because plain char may be signed. A byte of 0xFF would then read as -1
  // and would not compare equal to 0xFF. The size test comes first so that the indexes below
  // exist.
  if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
      static_cast<unsigned char>(bytes[1]) != 0xD8 ||
      static_cast<unsigned char>(bytes[2]) != 0xFF) {
    throw ServiceError(422, Reason::kBadImage, "the image is not a JPEG");
  }
}

}  // namespace

// One row of the loops table in memory. The initial values double as defaults for a loop that is
// built in code, as SeedSampleLoop does, which sets only the fields that differ.
struct ServiceState::Loop {
  uint32_t id = 0;
  uint32_t owner = 0;
  // The ticket admits a client through Subscribe, the ownershipTicket hands the loop over, and the
  // webId appears in the viewing link. An empty ownershipTicket means that none is outstanding.
  std::string name, description, tags, ownerName, ticket, ownershipTicket, webId;
  bool isPublic = false, collaborative = true, shareable = true, commentable = true,
       tatooable = true, deleted = false;
  int32_t maxFrames = 200;
  int64_t created = 0;
};

// One row of the frames table without its two blobs and its view count. Methods can load a frame
// to check rights or describe it without reading the image data.
struct ServiceState::Frame {
  uint32_t id = 0, loop = 0, client = 0;
  int32_t order = 0, rotation = 0;
  std::string caption, click, author;
  bool saveable = true;
  int64_t posted = 0;
};

ServiceState::ServiceState(const StateConfig& config) : db_(config.databasePath), config_(config) {
  // The database holds the clients' signing keys, so only the file's owner may read or write it.
  // The mode is set before the switch to WAL because SQLite gives its side files the mode of the
  // database file.
  if (!config.databasePath.empty()) chmod(config.databasePath.c_str(), 0600);
  // Foreign keys are off and the schema declares none, so dependent rows do not vanish by
  // themselves: DeleteLoop and DeleteFrame remove them explicitly. With WAL, synchronous=NORMAL
  // may lose the latest commits on a power cut but keeps the database consistent.
  db_.Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF;");
  db_.Exec(kSchema);
  // Must follow the schema, because SQLite creates sqlite_sequence along with the first
  // AUTOINCREMENT table. The stored number is the last one used, so the first client gets 7001 and
  // the first loop 101. On a later start the rows exist and the counters are left alone.
  db_.Exec(kFirstIds);
}

// ---- clients and sessions ----

Reply ServiceState::RegisterClient(const std::string& secureBase) {
  std::lock_guard<std::mutex> lock(mutex_);
  SigningKey key = NewSigningKey();
  uint32_t serial = 0;
  // A configured first serial makes registration predictable; otherwise the serial starts at a
  // random number.
  if (config_.firstSerial) {
    serial = *config_.firstSerial;
  } else {
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) != 1) {
      throw std::runtime_error("no random bytes");
    }
    // Clears the top bit, which keeps a random start between 0 and 2147483647. For example,
    // 0xFFFFFFFF becomes 0x7FFFFFFF.
    serial &= 0x7FFFFFFF;
  }
  db_.Prepare("INSERT INTO clients(signing_key, serial, created) VALUES(?,?,?)")
      .BindBlob(1, std::string_view(reinterpret_cast<const char*>(key.data()), key.size()))
      .Bind(2, serial)
      .Bind(3, Now())
      .Run();
  // Read straight after the insert, with the mutex still held, so that no other insert through
  // this object can change the last id.
  uint32_t id = static_cast<uint32_t>(db_.LastInsertId());
  JsonPtr body = NewObject();
  Set(body.get(), "id", static_cast<int64_t>(id));
  Reply reply = JsonReply(201, body.get());
  // The body carries only the id. The key, in Base64, and the starting serial travel in headers,
  // and the client needs both to sign its first request.
  reply.AddHeader("Location", secureBase + ClientPath(id));
  reply.AddHeader("X-QV-MS", Base64Encode(key.data(), key.size()));
  reply.AddHeader("X-QV-SN", SerialText(serial));
  return reply;
}

// Recomputes the digest from the stored key, the expected serial and the URI, and throws unless it
// matches. An unknown client gives 404, a wrong digest 409 and a stale generation 400. A 409
// leaves the stored serial as it was and reports it in X-QV-SN, so that the client can get back in
// step.
void ServiceState::VerifySignature(uint32_t client,
                                   const std::string& path,
                                   const std::string& digest,
                                   const std::string& uri,
                                   const std::string* generation,
                                   bool checkGeneration) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement row = db_.Prepare("SELECT signing_key, serial, generation FROM clients WHERE id = ?");
  row.Bind(1, client);
  if (!row.Step()) {
    throw ServiceError(404, Reason::kUnknownClient, "no client " + Decimal(client));
  }
  SigningKey key{};
  std::string keyBytes = row.Blob(0);
  // The copy below writes as many bytes as were stored into a key of fixed size, so a blob of
  // another length has to stop here.
  if (keyBytes.size() != key.size()) throw std::runtime_error("stored key has the wrong size");
  std::copy(keyBytes.begin(), keyBytes.end(), key.begin());
  uint32_t expected = static_cast<uint32_t>(row.Int(1));
  int64_t currentGeneration = row.Int(2);

  // The digest covers the URI that the client named, not the path that was requested. Without the
  // comparison, a digest made for one path would be accepted on another.
  bool accepted = uri == path && SameDigest(digest, ComputeDigest(key, expected, uri));
  if (!accepted) {
    ServiceError error(409, Reason::kBadDigest, "the request's digest does not verify");
    error.headers.emplace_back("X-QV-SN", SerialText(expected));
    if (uri != path) {
      error.note = "X-QV-URI names another path than the request";
    } else {
      error.note = "digest matches no serial near " + SerialText(expected) + " (wrong key?)";
      // This search only words the note; the request is refused whatever it finds. It tries 129
      // serials around the expected one. The sum is made in 64 bits and cut back to 32, so an
      // expected serial of 3 with a delta of -5 gives 4294967294 instead of a negative number.
      for (int64_t delta = -64; delta <= 64; ++delta) {
        uint32_t candidate = static_cast<uint32_t>(expected + delta);
        if (SameDigest(digest, ComputeDigest(key, candidate, uri))) {
          error.note = "digest was made with serial " + SerialText(candidate) + ", expected " +
                       SerialText(expected);
          break;
        }
      }
    }
    throw error;
  }
  // Moves on to the serial for the next request. This happens before the generation check, so a
  // request refused there with 400 has still used up its serial.
  db_.Prepare("UPDATE clients SET serial = ? WHERE id = ?")
      .Bind(1, NextSerial(expected))
      .Bind(2, client)
      .Run();
  // The generation is compared as text, so with a current generation of 1 the header must be
  // exactly "1"; "01" is refused. A missing header is refused too, unless the caller has switched
  // this check off.
  if (checkGeneration && (!generation || *generation != Decimal(currentGeneration))) {
    ServiceError error(400, Reason::kGeneration, "the session generation is not current");
    error.note = generation ? "X-QV-GEN " + *generation + ", current " + Decimal(currentGeneration)
                            : "no X-QV-GEN";
    throw error;
  }
}

// An unknown client gives an empty result rather than the 404 that VerifySignature throws.
std::optional<uint32_t> ServiceState::CurrentSerial(uint32_t client) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement row = db_.Prepare("SELECT serial FROM clients WHERE id = ?");
  row.Bind(1, client);
  if (!row.Step()) return std::nullopt;
  return static_cast<uint32_t>(row.Int(0));
}

// Gives a client everything it needs to go on signing: its key, the serial expected next and the
// current generation. Among the replies built here, this is the only one that carries X-QV-GEN, so
// a client whose session was expired learns its new generation from it.
Reply ServiceState::ServerList(uint32_t client) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement row = db_.Prepare("SELECT signing_key, serial, generation FROM clients WHERE id = ?");
  row.Bind(1, client);
  if (!row.Step()) throw ServiceError(404, Reason::kUnknownClient, "no client");
  std::string key = row.Blob(0);
  JsonPtr list = NewArray();
  for (const std::string& host : config_.serverList) {
    Append(list.get(), JsonPtr(json_object_new_string(host.c_str())));
  }
  Reply reply = JsonReply(200, list.get());
  reply.AddHeader("X-QV-SN", SerialText(static_cast<uint32_t>(row.Int(1))));
  reply.AddHeader("X-QV-MS",
                  Base64Encode(reinterpret_cast<const unsigned char*>(key.data()), key.size()));
  reply.AddHeader("X-QV-GEN", Decimal(static_cast<uint64_t>(row.Int(2))));
  return reply;
}

// Replaces the whole profile. Unlike the updates of loops and frames, a member that the body omits
// is stored as empty instead of keeping its old value.
Reply ServiceState::SetProfile(uint32_t client, json_object* body) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string gender = CheckedText(body, "gender", "");
  // Checked before the statement is built, so a refused gender leaves the stored profile
  // unchanged.
  if (gender != "male" && gender != "female" && !gender.empty()) {
    throw ServiceError(422, Reason::kBadField, "gender must be \"male\", \"female\" or empty");
  }
  db_.Prepare(
         "UPDATE clients SET first = ?, last = ?, mail = ?, country = ?, postal = ?, gender = ?,"
         " age = ?, copaque = ? WHERE id = ?")
      .Bind(1, CheckedText(body, "first", ""))
      .Bind(2, CheckedText(body, "last", ""))
      .Bind(3, CheckedText(body, "mail", ""))
      .Bind(4, CheckedText(body, "country", ""))
      .Bind(5, CheckedText(body, "postal", ""))
      .Bind(6, gender)
      .Bind(7, CheckedText(body, "age", ""))
      .Bind(8, CheckedText(body, "copaque", ""))
      .Bind(9, client)
      .Run();
  return NoContent();
}

Reply ServiceState::Notifications(uint32_t client, const std::string& version) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The version is the ETag of the last poll, "C<seq>-<client>"; what the
  // client has seen can go.
  int64_t seen = 0;
  // For "C42-7001", strtoll stops at the dash and gives 42, so rows up to 42 are deleted and later
  // ones are sent. The part after the dash is not read; the queries use the authenticated client's
  // id instead. Any version that does not start with C counts as 0, which deletes nothing.
  // Negative numbers become 0 because the number is later printed as unsigned in the ETag.
  if (version.size() > 1 && version[0] == 'C') {
    seen = strtoll(version.c_str() + 1, nullptr, 10);
    if (seen < 0) seen = 0;
  }
  Transaction tx(db_);
  db_.Prepare("DELETE FROM notifications WHERE client = ? AND seq <= ?")
      .Bind(1, client)
      .Bind(2, seen)
      .Run();
  // Sent rows stay in the table until the next poll confirms them with its version, so a lost
  // reply loses no notification. The order by seq is essential: the ETag names the last row sent,
  // and an unsent row with a lower seq would be deleted unseen. More than 200 waiting rows are
  // spread over several polls.
  Statement rows = db_.Prepare(
      "SELECT seq, type, path, data FROM notifications WHERE client = ? AND seq > ?"
      " ORDER BY seq LIMIT 200");
  rows.Bind(1, client).Bind(2, seen);
  JsonPtr list = NewArray();
  // With nothing new, the reply repeats the number that the client sent, so its position does not
  // fall back to 0.
  int64_t last = seen;
  while (rows.Step()) {
    last = rows.Int(0);
    JsonPtr item = NewObject();
    Set(item.get(), "type", rows.Text(1));
    Set(item.get(), "path", rows.Text(2));
    SetBool(item.get(), "visible", true);
    // The data was stored as text. Parsing it again nests it as JSON instead of sending a quoted
    // string, and a NULL leaves the member out.
    if (!rows.IsNull(3)) SetValue(item.get(), "data", ParseJson(rows.Text(3)));
    Append(list.get(), std::move(item));
  }
  tx.Commit();
  Reply reply = JsonReply(200, list.get());
  reply.AddHeader("ETag", "C" + Decimal(static_cast<uint64_t>(last)) + "-" + Decimal(client));
  return reply;
}

// ---- helpers ----

ServiceState::Loop ServiceState::LoadLoop(uint32_t id) {
  // Columns are read by position, so this list and the indexes 0 to 16 below have to change
  // together.
  Statement row = db_.Prepare(
      "SELECT id, owner, name, description, tags, public, collaborative, shareable, commentable,"
      " tatooable, maxframes, owner_name, created, deleted, ticket, ownership_ticket, web_id"
      " FROM loops WHERE id = ?");
  row.Bind(1, id);
  if (!row.Step()) throw ServiceError(404, Reason::kUnknownLoop, "no loop " + Decimal(id));
  Loop loop;
  loop.id = static_cast<uint32_t>(row.Int(0));
  loop.owner = static_cast<uint32_t>(row.Int(1));
  loop.name = row.Text(2);
  loop.description = row.Text(3);
  loop.tags = row.Text(4);
  loop.isPublic = row.Int(5) != 0;
  loop.collaborative = row.Int(6) != 0;
  loop.shareable = row.Int(7) != 0;
  loop.commentable = row.Int(8) != 0;
  loop.tatooable = row.Int(9) != 0;
  loop.maxFrames = static_cast<int32_t>(row.Int(10));
  loop.ownerName = row.Text(11);
  loop.created = row.Int(12);
  loop.deleted = row.Int(13) != 0;
  loop.ticket = row.Text(14);
  loop.ownershipTicket = row.Text(15);
  loop.webId = row.Text(16);
  // DeleteLoop keeps the row and marks it, which lets this method tell a deleted loop from one
  // that never existed. Both are 404 but carry different reasons. Callers therefore only ever
  // receive a live loop.
  if (loop.deleted) {
    throw ServiceError(404, Reason::kDeletedLoop, "loop " + Decimal(id) + " was deleted");
  }
  return loop;
}

// Returns the id of the membership row, not the client's id. UNIQUE(loop, client) in the schema
// ensures that there is at most one.
std::optional<uint32_t> ServiceState::MemberId(uint32_t loop, uint32_t client) {
  Statement row = db_.Prepare("SELECT id FROM members WHERE loop = ? AND client = ?");
  row.Bind(1, loop).Bind(2, client);
  if (!row.Step()) return std::nullopt;
  return static_cast<uint32_t>(row.Int(0));
}

// A public loop may be read by any client; a private one only by its members. Methods that change
// a loop's content use the stricter checks below.
void ServiceState::RequireReader(const Loop& loop, uint32_t client) {
  if (!loop.isPublic) RequireMember(loop, client);
}

void ServiceState::RequireMember(const Loop& loop, uint32_t client) {
  if (!MemberId(loop.id, client)) {
    throw ServiceError(404, Reason::kNotMember, "not a member of loop " + Decimal(loop.id));
  }
}

// Membership is tested first, so an outsider gets 404 and only a member who is not the owner gets
// 403.
void ServiceState::RequireOwner(const Loop& loop, uint32_t client) {
  RequireMember(loop, client);
  if (loop.owner != client) {
    throw ServiceError(403, Reason::kNotOwner, "only the loop's owner may do this");
  }
}

// Asks for the frame's id and its loop together. Rights are checked against the loop in the path,
// so a frame of another loop must count as unknown; otherwise the owner of one loop could change
// photos in another by naming their ids.
ServiceState::Frame ServiceState::LoadFrame(uint32_t loop, uint32_t id) {
  Statement row = db_.Prepare(
      "SELECT id, loop, client, ord, rotation, caption, click, author, saveflag, posted"
      " FROM frames WHERE id = ? AND loop = ?");
  row.Bind(1, id).Bind(2, loop);
  if (!row.Step()) {
    throw ServiceError(404, Reason::kUnknownFrame,
                       "no frame " + Decimal(id) + " in loop " + Decimal(loop));
  }
  Frame frame;
  frame.id = static_cast<uint32_t>(row.Int(0));
  frame.loop = static_cast<uint32_t>(row.Int(1));
  frame.client = static_cast<uint32_t>(row.Int(2));
  frame.order = static_cast<int32_t>(row.Int(3));
  frame.rotation = static_cast<int32_t>(row.Int(4));
  frame.caption = row.Text(5);
  frame.click = row.Text(6);
  frame.author = row.Text(7);
  frame.saveable = row.Int(8) != 0;
  frame.posted = row.Int(9);
  return frame;
}

// The author must still be a member: someone who has left or been removed can no longer change the
// photos they added.
void ServiceState::RequireFrameEditor(const Loop& loop, const Frame& frame, uint32_t client) {
  RequireMember(loop, client);
  if (frame.client != client && loop.owner != client) {
    throw ServiceError(403, Reason::kNotOwner, "only the photo's author or the loop's owner");
  }
}

// Joins first and last name with a space only when both are present: "Sample" and "Owner" give
// "Sample Owner", and "Sample" alone stays "Sample". With neither, or with no such client, the
// result is like "Member 7001", so it is not empty.
std::string ServiceState::MemberName(uint32_t client) {
  Statement row = db_.Prepare("SELECT first, last FROM clients WHERE id = ?");
  row.Bind(1, client);
  if (row.Step()) {
    std::string name = row.Text(0);
    std::string last = row.Text(1);
    if (!name.empty() && !last.empty()) name += " ";
    name += last;
    if (!name.empty()) return name;
  }
  return "Member " + Decimal(client);
}

// Copies the ids out before returning, so that the query is finished when NotifyMembers starts to
// insert rows. Ordering by row id gives the order of joining.
std::vector<uint32_t> ServiceState::Members(uint32_t loop) {
  std::vector<uint32_t> members;
  Statement rows = db_.Prepare("SELECT client FROM members WHERE loop = ? ORDER BY id");
  rows.Bind(1, loop);
  while (rows.Step())
    members.push_back(static_cast<uint32_t>(rows.Int(0)));
  return members;
}

// This object goes to any reader and to members as a notification, so it leaves out the ticket,
// the ownership ticket and the web id. Its "owner" is the display name, not a client id.
JsonPtr ServiceState::LoopObject(const Loop& loop) {
  JsonPtr object = NewObject();
  Set(object.get(), "id", static_cast<int64_t>(loop.id));
  Set(object.get(), "name", loop.name);
  Set(object.get(), "type", "standard");
  Set(object.get(), "description", loop.description);
  Set(object.get(), "creationdate", loop.created);
  Set(object.get(), "tags", loop.tags);
  SetBool(object.get(), "public", loop.isPublic);
  SetBool(object.get(), "collaborative", loop.collaborative);
  SetBool(object.get(), "shareable", loop.shareable);
  SetBool(object.get(), "commentable", loop.commentable);
  SetBool(object.get(), "tatooable", loop.tatooable);
  Set(object.get(), "maxframes", static_cast<int64_t>(loop.maxFrames));
  Set(object.get(), "owner", loop.ownerName);
  return object;
}

// Depends on the reader: "myframe" and both image paths are made for the recipient. Frame 5001 of
// loop 101 sent to client 7002 gets "/clients/7002/loops/101/frames/5001/thumb". An object built
// for one client must not be reused for another.
JsonPtr ServiceState::FrameObject(const Frame& frame, uint32_t recipient) {
  std::string path = LoopPath(recipient, frame.loop) + "/frames/" + Decimal(frame.id);
  JsonPtr object = NewObject();
  Set(object.get(), "id", static_cast<int64_t>(frame.id));
  Set(object.get(), "order", static_cast<int64_t>(frame.order));
  Set(object.get(), "caption", frame.caption);
  Set(object.get(), "click", frame.click);
  SetBool(object.get(), "saveflag", frame.saveable);
  Set(object.get(), "expiration", static_cast<int64_t>(0));
  Set(object.get(), "posteddate", frame.posted);
  SetBool(object.get(), "myframe", frame.client == recipient);
  Set(object.get(), "author", frame.author);
  Set(object.get(), "rotation", static_cast<int64_t>(frame.rotation));
  Set(object.get(), "thumb", path + "/thumb");
  Set(object.get(), "image", path + "/image");
  Set(object.get(), "zoomadimage", "");
  return object;
}

JsonPtr ServiceState::CommentObject(uint32_t comment) {
  Statement row = db_.Prepare("SELECT id, frame, text, author, date FROM comments WHERE id = ?");
  row.Bind(1, comment);
  if (!row.Step()) throw ServiceError(404, Reason::kUnknownComment, "no comment");
  JsonPtr object = NewObject();
  Set(object.get(), "id", row.Int(0));
  Set(object.get(), "frame", row.Int(1));
  Set(object.get(), "text", row.Text(2));
  Set(object.get(), "author", row.Text(3));
  Set(object.get(), "date", row.Int(4));
  return object;
}

JsonPtr ServiceState::IdObject(uint32_t id) {
  JsonPtr object = NewObject();
  Set(object.get(), "id", static_cast<int64_t>(id));
  return object;
}

// Only stores a row; the recipient receives it at its next call of Notifications. Null data is
// stored as SQL NULL. Callers that change other tables do this inside the same transaction, so
// that the change and its news are committed together.
void ServiceState::Notify(uint32_t recipient,
                          const char* type,
                          const std::string& path,
                          JsonPtr data) {
  Statement insert =
      db_.Prepare("INSERT INTO notifications(client, type, path, data) VALUES(?,?,?,?)");
  insert.Bind(1, recipient).Bind(2, type).Bind(3, path);
  if (data)
    insert.Bind(4, ToText(data.get()));
  else
    insert.BindNull(4);
  insert.Run();
}

// Queues one row for every current member but the one excepted, usually the client that made the
// change and has its reply already. The two callbacks run once per recipient because paths and
// frame objects differ between them. Membership is read at the time of the call, so its place
// before or after a deletion of members matters.
void ServiceState::NotifyMembers(uint32_t loop,
                                 uint32_t except,
                                 const char* type,
                                 const std::function<std::string(uint32_t)>& path,
                                 const std::function<JsonPtr(uint32_t)>& data) {
  for (uint32_t member : Members(loop)) {
    if (member == except) continue;
    Notify(member, type, path(member), data(member));
  }
}

namespace {

// Data of the list notifications: an array holding one object.
JsonPtr ListOf(JsonPtr element) {
  JsonPtr list = NewArray();
  Append(list.get(), std::move(element));
  return list;
}

}  // namespace

// Stores a new loop with its owner as its first member; sets its id.
void ServiceState::InsertLoop(Loop* loop) {
  db_.Prepare(
         "INSERT INTO loops(owner, name, description, tags, public, collaborative, shareable,"
         " commentable, tatooable, maxframes, owner_name, created, ticket, web_id)"
         " VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
      .Bind(1, loop->owner)
      .Bind(2, loop->name)
      .Bind(3, loop->description)
      .Bind(4, loop->tags)
      .Bind(5, loop->isPublic)
      .Bind(6, loop->collaborative)
      .Bind(7, loop->shareable)
      .Bind(8, loop->commentable)
      .Bind(9, loop->tatooable)
      .Bind(10, loop->maxFrames)
      .Bind(11, loop->ownerName)
      .Bind(12, loop->created)
      .Bind(13, loop->ticket)
      .Bind(14, loop->webId)
      .Run();
  // Must be read before AddMember, whose own insert would replace the last id.
  loop->id = static_cast<uint32_t>(db_.LastInsertId());
  AddMember(loop->id, loop->owner);
}

// The client must not be a member yet, or the UNIQUE constraint rejects the insert; Subscribe and
// SubscribeFromWeb test MemberId first. The other members are told here, but the new one is not,
// so a caller whose client did not ask for this has to notify it separately.
void ServiceState::AddMember(uint32_t loop, uint32_t client) {
  db_.Prepare("INSERT INTO members(loop, client, joined) VALUES(?,?,?)")
      .Bind(1, loop)
      .Bind(2, client)
      .Bind(3, Now())
      .Run();
  // Taken now because each notification below is an insert too and changes the last id.
  uint32_t memberId = static_cast<uint32_t>(db_.LastInsertId());
  std::string name = MemberName(client);
  int64_t joined = Now();
  NotifyMembers(
      loop, client, "add", [&](uint32_t to) { return LoopPath(to, loop) + "/subscribers"; },
      [&](uint32_t) {
        JsonPtr member = NewObject();
        Set(member.get(), "id", static_cast<int64_t>(memberId));
        Set(member.get(), "name", name);
        Set(member.get(), "date", joined);
        return ListOf(std::move(member));
      });
}

// ---- loops ----

Reply ServiceState::CreateLoop(uint32_t client, json_object* body) {
  std::lock_guard<std::mutex> lock(mutex_);
  Loop loop;
  loop.owner = client;
  loop.name = CheckedText(body, "name", "");
  loop.description = CheckedText(body, "description", "");
  loop.tags = CheckedText(body, "tags", "");
  // A new loop is private unless the body says otherwise, while the other four flags default to
  // on.
  loop.isPublic = JsonBool(body, "public").value_or(false);
  loop.collaborative = JsonBool(body, "collaborative").value_or(true);
  loop.shareable = JsonBool(body, "shareable").value_or(true);
  loop.commentable = JsonBool(body, "commentable").value_or(true);
  loop.tatooable = JsonBool(body, "tatooable").value_or(true);
  loop.maxFrames = JsonInt32(body, "maxframes").value_or(200);
  if (loop.maxFrames <= 0) {
    throw ServiceError(422, Reason::kBadField, "maxframes must be positive");
  }
  Transaction tx(db_);
  // Uses the owner's profile name at this moment when the body gives none. It is stored as text,
  // so a later change of the profile does not rename the owner in existing loops.
  loop.ownerName = CheckedText(body, "owner", MemberName(client));
  loop.created = Now();
  loop.ticket = NewToken();
  loop.webId = NewToken();
  InsertLoop(&loop);
  tx.Commit();
  return JsonReply(201, LoopObject(loop).get());
}

Reply ServiceState::GetLoopInfo(uint32_t client, uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  Loop loop = LoadLoop(id);
  RequireReader(loop, client);
  return JsonReply(200, LoopObject(loop).get());
}

Reply ServiceState::UpdateLoopInfo(uint32_t client, uint32_t id, json_object* body) {
  std::lock_guard<std::mutex> lock(mutex_);
  Loop loop = LoadLoop(id);
  RequireOwner(loop, client);
  // The id in the body is optional, and 0 counts as absent. If it is given, it must agree with the
  // path, so that a body meant for one loop cannot overwrite another.
  std::optional<uint32_t> bodyId = JsonUint32(body, "id");
  if (bodyId && *bodyId != 0 && *bodyId != id) {
    throw ServiceError(422, Reason::kBadField, "the body names another loop");
  }
  // From here on each value falls back to the stored one, so the body may carry only what changes.
  // Everything is validated before the transaction begins.
  loop.name = CheckedText(body, "name", loop.name);
  loop.description = CheckedText(body, "description", loop.description);
  loop.tags = CheckedText(body, "tags", loop.tags);
  loop.isPublic = JsonBool(body, "public").value_or(loop.isPublic);
  loop.collaborative = JsonBool(body, "collaborative").value_or(loop.collaborative);
  loop.shareable = JsonBool(body, "shareable").value_or(loop.shareable);
  loop.commentable = JsonBool(body, "commentable").value_or(loop.commentable);
  loop.tatooable = JsonBool(body, "tatooable").value_or(loop.tatooable);
  loop.maxFrames = JsonInt32(body, "maxframes").value_or(loop.maxFrames);
  // A limit below the present number of photos is accepted and removes none. A loop with 50 photos
  // and a new limit of 20 keeps all 50, and CreateFrame refuses more until fewer than 20 are left.
  if (loop.maxFrames <= 0) {
    throw ServiceError(422, Reason::kBadField, "maxframes must be positive");
  }
  loop.ownerName = CheckedText(body, "owner", loop.ownerName);
  Transaction tx(db_);
  db_.Prepare(
         "UPDATE loops SET name = ?, description = ?, tags = ?, public = ?, collaborative = ?,"
         " shareable = ?, commentable = ?, tatooable = ?, maxframes = ?, owner_name = ?"
         " WHERE id = ?")
      .Bind(1, loop.name)
      .Bind(2, loop.description)
      .Bind(3, loop.tags)
      .Bind(4, loop.isPublic)
      .Bind(5, loop.collaborative)
      .Bind(6, loop.shareable)
      .Bind(7, loop.commentable)
      .Bind(8, loop.tatooable)
      .Bind(9, loop.maxFrames)
      .Bind(10, loop.ownerName)
      .Bind(11, id)
      .Run();
  NotifyMembers(
      id, client, "update", [&](uint32_t to) { return LoopPath(to, id) + "/info"; },
      [&](uint32_t) { return LoopObject(loop); });
  tx.Commit();
  return NoContent();
}

Reply ServiceState::DeleteLoop(uint32_t client, uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  Loop loop = LoadLoop(id);
  RequireOwner(loop, client);
  Transaction tx(db_);
  // Has to come before the deletes below: NotifyMembers reads the members table, and once that is
  // emptied nobody would be told. The path is the recipient's list of subscriptions, since the
  // loop's own paths stop working.
  NotifyMembers(
      id, client, "delete", [&](uint32_t to) { return ClientPath(to) + "/subscriptions"; },
      [&](uint32_t) { return ListOf(IdObject(id)); });
  // The loop's row stays so that LoadLoop and Subscribe can answer that it is gone. Only its
  // frames, comments, members and bans are removed.
  db_.Prepare("UPDATE loops SET deleted = 1 WHERE id = ?").Bind(1, id).Run();
  for (const char* sql :
       {"DELETE FROM frames WHERE loop = ?", "DELETE FROM comments WHERE loop = ?",
        "DELETE FROM members WHERE loop = ?", "DELETE FROM banned WHERE loop = ?"}) {
    db_.Prepare(sql).Bind(1, id).Run();
  }
  tx.Commit();
  return NoContent();
}

// ---- frames ----

Reply ServiceState::GetFrames(uint32_t client, uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  Loop loop = LoadLoop(id);
  RequireReader(loop, client);
  std::vector<uint32_t> ids;
  // Photos that share an order value, such as the default 0, fall back to the order in which they
  // were added.
  Statement rows = db_.Prepare("SELECT id FROM frames WHERE loop = ? ORDER BY ord, id");
  rows.Bind(1, id);
  while (rows.Step())
    ids.push_back(static_cast<uint32_t>(rows.Int(0)));
  JsonPtr list = NewArray();
  for (uint32_t frame : ids)
    Append(list.get(), FrameObject(LoadFrame(id, frame), client));
  return JsonReply(200, list.get());
}

Reply ServiceState::CreateFrame(uint32_t client,
                                uint32_t id,
                                json_object* body,
                                const std::string& jpeg) {
  std::lock_guard<std::mutex> lock(mutex_);
  Loop loop = LoadLoop(id);
  RequireMember(loop, client);
  // In a loop that is not collaborative the other members can look but not add; the owner always
  // can.
  if (!loop.collaborative && loop.owner != client) {
    throw ServiceError(403, Reason::kNotCollaborative, "only the owner adds photos to this loop");
  }
  // Counting and inserting happen under one hold of the mutex, so two uploads cannot both take the
  // last place. With a limit of 200, a loop of 199 photos takes one more and a loop of 200 answers
  // 422.
  Statement count = db_.Prepare("SELECT COUNT(*) FROM frames WHERE loop = ?");
  count.Bind(1, id);
  count.Step();
  if (count.Int(0) >= loop.maxFrames) {
    throw ServiceError(422, Reason::kFrameLimit,
                       "the loop holds its maximum of " + Decimal(loop.maxFrames) + " photos");
  }
  CheckJpeg(jpeg);
  Frame frame;
  frame.loop = id;
  frame.client = client;
  frame.order = JsonInt32(body, "order").value_or(0);
  frame.rotation = JsonInt32(body, "rotation").value_or(0);
  frame.caption = CheckedText(body, "caption", "");
  frame.click = CheckedText(body, "click", "");
  frame.saveable = JsonBool(body, "saveflag").value_or(true);
  frame.author = CheckedText(body, "author", MemberName(client));
  frame.posted = Now();
  Transaction tx(db_);
  // The uploaded picture is stored as both image and thumbnail, so the thumbnail path works at
  // once. PutImage can replace either of them later.
  db_.Prepare(
         "INSERT INTO frames(loop, client, ord, caption, click, saveflag, author, rotation,"
         " posted, image, thumb) VALUES(?,?,?,?,?,?,?,?,?,?,?)")
      .Bind(1, id)
      .Bind(2, client)
      .Bind(3, frame.order)
      .Bind(4, frame.caption)
      .Bind(5, frame.click)
      .Bind(6, frame.saveable)
      .Bind(7, frame.author)
      .Bind(8, frame.rotation)
      .Bind(9, frame.posted)
      .BindBlob(10, jpeg)
      .BindBlob(11, jpeg)
      .Run();
  frame.id = static_cast<uint32_t>(db_.LastInsertId());
  // The object is built anew for each member, so "myframe" is false in these rows, while the reply
  // below is built for the author and has it true.
  NotifyMembers(
      id, client, "add", [&](uint32_t to) { return LoopPath(to, id) + "/frames"; },
      [&](uint32_t to) { return ListOf(FrameObject(frame, to)); });
  tx.Commit();
  return JsonReply(201, FrameObject(frame, client).get());
}

Reply ServiceState::UpdateFrame(uint32_t client, uint32_t id, uint32_t frameId, json_object* body) {
  std::lock_guard<std::mutex> lock(mutex_);
  Loop loop = LoadLoop(id);
  // Loading the frame through the loop in the path is what ties it to the loop whose owner is
  // checked next.
  Frame frame = LoadFrame(id, frameId);
  RequireFrameEditor(loop, frame, client);
  std::optional<uint32_t> bodyId = JsonUint32(body, "id");
  if (bodyId && *bodyId != 0 && *bodyId != frameId) {
    throw ServiceError(422, Reason::kBadField, "the body names another frame");
  }
  // Changes only the descriptive columns. The picture data goes through PutImage, and the frame's
  // contributor and posting time stay as they were.
  frame.order = JsonInt32(body, "order").value_or(frame.order);
  frame.rotation = JsonInt32(body, "rotation").value_or(frame.rotation);
  frame.caption = CheckedText(body, "caption", frame.caption);
  frame.click = CheckedText(body, "click", frame.click);
  frame.saveable = JsonBool(body, "saveflag").value_or(frame.saveable);
  frame.author = CheckedText(body, "author", frame.author);
  Transaction tx(db_);
  db_.Prepare(
         "UPDATE frames SET ord = ?, rotation = ?, caption = ?, click = ?, saveflag = ?,"
         " author = ? WHERE id = ?")
      .Bind(1, frame.order)
      .Bind(2, frame.rotation)
      .Bind(3, frame.caption)
      .Bind(4, frame.click)
      .Bind(5, frame.saveable)
      .Bind(6, frame.author)
      .Bind(7, frameId)
      .Run();
  NotifyMembers(
      id, client, "update", [&](uint32_t to) { return LoopPath(to, id) + "/frames"; },
      [&](uint32_t to) { return ListOf(FrameObject(frame, to)); });
  tx.Commit();
  return NoContent();
}

Reply ServiceState::DeleteFrame(uint32_t client, uint32_t id, uint32_t frameId) {
  std::lock_guard<std::mutex> lock(mutex_);
  Loop loop = LoadLoop(id);
  Frame frame = LoadFrame(id, frameId);
  RequireFrameEditor(loop, frame, client);
  Transaction tx(db_);
  db_.Prepare("DELETE FROM frames WHERE id = ?").Bind(1, frameId).Run();
  // No foreign key does this, so the photo's comments are deleted by hand. Comments with frame 0
  // belong to the loop itself and remain.
  db_.Prepare("DELETE FROM comments WHERE frame = ? AND loop = ?")
      .Bind(1, frameId)
      .Bind(2, id)
      .Run();
  NotifyMembers(
      id, client, "delete", [&](uint32_t to) { return LoopPath(to, id) + "/frames"; },
      [&](uint32_t) { return ListOf(IdObject(frameId)); });
  tx.Commit();
  return NoContent();
}

Reply ServiceState::PutImage(uint32_t client,
                             uint32_t id,
                             uint32_t frameId,
                             bool thumbnail,
                             const std::string& jpeg) {
  std::lock_guard<std::mutex> lock(mutex_);
  Loop loop = LoadLoop(id);
  Frame frame = LoadFrame(id, frameId);
  RequireFrameEditor(loop, frame, client);
  CheckJpeg(jpeg);
  Transaction tx(db_);
  db_.Prepare(thumbnail ? "UPDATE frames SET thumb = ? WHERE id = ?"
                        : "UPDATE frames SET image = ? WHERE id = ?")
      .BindBlob(1, jpeg)
      .Bind(2, frameId)
      .Run();
  const char* leaf = thumbnail ? "/thumb" : "/image";
  // The path ends in the part that changed, for example "/frames/5001/thumb", so that the members
  // know which picture to fetch again. Here the data is a single frame object, not wrapped in a
  // list as in the other frame notifications.
  NotifyMembers(
      id, client, "update",
      [&](uint32_t to) { return LoopPath(to, id) + "/frames/" + Decimal(frameId) + leaf; },
      [&](uint32_t to) { return FrameObject(frame, to); });
  tx.Commit();
  return NoContent();
}

Reply ServiceState::GetImage(uint32_t client, uint32_t id, uint32_t frameId, bool thumbnail) {
  std::lock_guard<std::mutex> lock(mutex_);
  Loop loop = LoadLoop(id);
  RequireReader(loop, client);
  // Called only for its check that the frame belongs to this loop; the query below selects by
  // frame id alone. It also guarantees the row, under the same lock, which is why the result of
  // Step is not tested.
  LoadFrame(id, frameId);
  Statement row = db_.Prepare(thumbnail ? "SELECT thumb, views FROM frames WHERE id = ?"
                                        : "SELECT image, views FROM frames WHERE id = ?");
  row.Bind(1, frameId);
  row.Step();
  Reply reply;
  reply.status = 200;
  reply.contentType = "image/jpeg";
  reply.body = row.Blob(0);
  if (reply.body.empty()) throw ServiceError(404, Reason::kNoImage, "the frame has no image");
  // The view count goes with the full image only. Fetching an image does not raise it; CountView
  // does that.
  if (!thumbnail) reply.AddHeader("X-QV-Frame-Views", Decimal(static_cast<uint64_t>(row.Int(1))));
  return reply;
}

Reply ServiceState::CountView(uint32_t client, uint32_t id, uint32_t frameId) {
  std::lock_guard<std::mutex> lock(mutex_);
  Loop loop = LoadLoop(id);
  RequireReader(loop, client);
  LoadFrame(id, frameId);
  // Counts every call, including repeated ones by the same client. The new total is read back
  // under the same lock, so the header includes this view.
  db_.Prepare("UPDATE frames SET views = views + 1 WHERE id = ?").Bind(1, frameId).Run();
  Statement row = db_.Prepare("SELECT views FROM frames WHERE id = ?");
  row.Bind(1, frameId);
  row.Step();
  Reply reply;
  reply.status = 200;
  reply.AddHeader("X-QV-Frame-Views", Decimal(static_cast<uint64_t>(row.Int(0))));
  return reply;
}

Reply ServiceState::ReportAbuse(uint32_t client, uint32_t id, uint32_t frameId, json_object* body) {
  std::lock_guard<std::mutex> lock(mutex_);
  Loop loop = LoadLoop(id);
  RequireReader(loop, client);
  // Frame 0 means that the report concerns the loop as a whole. Any other id must exist in this
  // loop.
  if (frameId != 0) LoadFrame(id, frameId);
  db_.Prepare(
         "INSERT INTO abuse(loop, frame, client, adult, offensive, copyright, other, message,"
         " created) VALUES(?,?,?,?,?,?,?,?,?)")
      .Bind(1, id)
      .Bind(2, frameId)
      .Bind(3, client)
      .Bind(4, JsonBool(body, "adult").value_or(false))
      .Bind(5, JsonBool(body, "offensive").value_or(false))
      .Bind(6, JsonBool(body, "copyright").value_or(false))
      .Bind(7, JsonBool(body, "other").value_or(false))
      .Bind(8, CheckedText(body, "message", ""))
      .Bind(9, Now())
      .Run();
  return NoContent();
}

// ---- comments ----

Reply ServiceState::GetComments(uint32_t client, uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  Loop loop = LoadLoop(id);
  RequireReader(loop, client);
  std::vector<uint32_t> ids;
  // Sorted by id, hence by arrival. The date would not do for that, since clients may supply their
  // own.
  Statement rows = db_.Prepare("SELECT id FROM comments WHERE loop = ? ORDER BY id");
  rows.Bind(1, id);
  while (rows.Step())
    ids.push_back(static_cast<uint32_t>(rows.Int(0)));
  JsonPtr list = NewArray();
  for (uint32_t comment : ids)
    Append(list.get(), CommentObject(comment));
  return JsonReply(200, list.get());
}

Reply ServiceState::CreateComment(uint32_t client, uint32_t id, json_object* body) {
  std::lock_guard<std::mutex> lock(mutex_);
  Loop loop = LoadLoop(id);
  RequireMember(loop, client);
  // Switching comments off silences the other members but not the owner.
  if (!loop.commentable && loop.owner != client) {
    throw ServiceError(403, Reason::kNotCommentable, "the loop does not take comments");
  }
  // A missing frame or 0 makes this a comment on the loop itself, so there is no photo to look up.
  uint32_t frame = JsonUint32(body, "frame").value_or(0);
  if (frame != 0) LoadFrame(id, frame);
  std::string text = CheckedText(body, "text", "");
  if (text.empty()) throw ServiceError(422, Reason::kBadField, "a comment needs a text");
  // A client may send the time at which the comment was written. Without one, or with 0, the
  // service's own clock is used.
  uint32_t date = JsonUint32(body, "date").value_or(0);
  Transaction tx(db_);
  db_.Prepare("INSERT INTO comments(loop, frame, client, text, author, date) VALUES(?,?,?,?,?,?)")
      .Bind(1, id)
      .Bind(2, frame)
      .Bind(3, client)
      .Bind(4, text)
      .Bind(5, CheckedText(body, "author", MemberName(client)))
      .Bind(6, date != 0 ? static_cast<int64_t>(date) : Now())
      .Run();
  uint32_t comment = static_cast<uint32_t>(db_.LastInsertId());
  // CommentObject reads the comment back from the table, so the insert has to come first. It works
  // before the commit because a connection sees its own changes.
  NotifyMembers(
      id, client, "add", [&](uint32_t to) { return LoopPath(to, id) + "/comments"; },
      [&](uint32_t) { return ListOf(CommentObject(comment)); });
  tx.Commit();
  return JsonReply(201, CommentObject(comment).get());
}

Reply ServiceState::DeleteComment(uint32_t client, uint32_t id, uint32_t comment) {
  std::lock_guard<std::mutex> lock(mutex_);
  Loop loop = LoadLoop(id);
  RequireMember(loop, client);
  Statement row = db_.Prepare("SELECT client FROM comments WHERE id = ? AND loop = ?");
  row.Bind(1, comment).Bind(2, id);
  if (!row.Step()) {
    throw ServiceError(404, Reason::kUnknownComment, "no comment " + Decimal(comment));
  }
  // A comment may be deleted by its author or by the loop's owner. Being the author of the photo
  // beneath it gives no such right.
  if (static_cast<uint32_t>(row.Int(0)) != client && loop.owner != client) {
    throw ServiceError(403, Reason::kNotOwner, "only the comment's author or the loop's owner");
  }
  Transaction tx(db_);
  db_.Prepare("DELETE FROM comments WHERE id = ?").Bind(1, comment).Run();
  NotifyMembers(
      id, client, "delete", [&](uint32_t to) { return LoopPath(to, id) + "/comments"; },
      [&](uint32_t) { return ListOf(IdObject(comment)); });
  tx.Commit();
  return NoContent();
}

// ---- members, subscriptions and tickets ----

Reply ServiceState::MemberCount(uint32_t client, uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  Loop loop = LoadLoop(id);
  RequireReader(loop, client);
  Reply reply;
  reply.status = 200;
  // The number goes out in a header and the body stays empty. The owner is a member too and is
  // counted.
  reply.AddHeader("X-QV-Subscribers", Decimal(Members(id).size()));
  return reply;
}

Reply ServiceState::RemoveMember(uint32_t client, uint32_t id, uint32_t member) {
  std::lock_guard<std::mutex> lock(mutex_);
  Loop loop = LoadLoop(id);
  RequireOwner(loop, client);
  // The member argument is the id of a membership row, the same one that the "add" notification
  // for subscribers carried, not a client id. The query translates it: row 302 may stand for
  // client 7002.
  Statement row = db_.Prepare("SELECT client FROM members WHERE id = ? AND loop = ?");
  row.Bind(1, member).Bind(2, id);
  if (!row.Step()) throw ServiceError(404, Reason::kUnknownMember, "no member " + Decimal(member));
  uint32_t removed = static_cast<uint32_t>(row.Int(0));
  // The owner is kept a member at all times: RequireOwner tests membership first, so a removed
  // owner would lose control of the loop.
  if (removed == loop.owner) {
    throw ServiceError(422, Reason::kOwnerCannotLeave, "the owner cannot be removed");
  }
  Transaction tx(db_);
  db_.Prepare("DELETE FROM members WHERE id = ?").Bind(1, member).Run();
  // The ban makes Subscribe refuse the loop's ordinary ticket from now on. OR IGNORE is needed
  // because a client readmitted through SubscribeFromWeb still has its old row, and a second
  // removal would otherwise break the primary key.
  db_.Prepare("INSERT OR IGNORE INTO banned(loop, client) VALUES(?,?)")
      .Bind(1, id)
      .Bind(2, removed)
      .Run();
  // The removed client is no longer in the members table, so NotifyMembers would miss it. It gets
  // its own message about its subscriptions, while the others hear of a change in the loop's
  // subscribers.
  Notify(removed, "delete", ClientPath(removed) + "/subscriptions", ListOf(IdObject(id)));
  NotifyMembers(
      id, client, "delete", [&](uint32_t to) { return LoopPath(to, id) + "/subscribers"; },
      [&](uint32_t) { return ListOf(IdObject(member)); });
  tx.Commit();
  return NoContent();
}

Reply ServiceState::Subscribe(uint32_t client, json_object* body) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<std::string> ticket = JsonString(body, "ticket");
  if (!ticket || ticket->empty()) {
    throw ServiceError(422, Reason::kBadField, "a subscription needs a ticket");
  }
  // One query accepts either kind of ticket, and its second column tells which one matched. Loops
  // without an ownership ticket hold an empty string there, which the last condition keeps from
  // matching.
  Statement row = db_.Prepare(
      "SELECT id, ownership_ticket = ?1 FROM loops WHERE ticket = ?1 OR"
      " (ownership_ticket = ?1 AND ownership_ticket != '')");
  row.Bind(1, *ticket);
  if (!row.Step()) throw ServiceError(404, Reason::kInvalidTicket, "no loop has this ticket");
  uint32_t id = static_cast<uint32_t>(row.Int(0));
  bool ownership = row.Int(1) != 0;

  // 202 and 203 are not failures in the protocol: they name why the loop was
  // not joined, without a loop id.
  auto refusal = [](int status, Reason reason, const std::string& detail) {
    Reply reply;
    reply.status = status;
    reply.contentType = kJsonType;
    reply.reason = ReasonText(reason);
    reply.body = ErrorBody(status, reply.reason, detail);
    return reply;
  };
  Loop loop;
  // The query above found the row, so the 404 caught here means that the loop was deleted. It
  // becomes a 203 because the ticket itself was genuine.
  try {
    loop = LoadLoop(id);
  } catch (const ServiceError&) {
    return refusal(203, Reason::kLoopUnavailable, "the loop is no longer available");
  }
  Statement banned = db_.Prepare("SELECT 1 FROM banned WHERE loop = ? AND client = ?");
  banned.Bind(1, id).Bind(2, client);
  // An ownership ticket overrides a ban, since the owner has handed the loop to whoever presents
  // it.
  if (banned.Step() && !ownership) {
    return refusal(202, Reason::kSubscribeDenied, "the owner removed this member");
  }

  Transaction tx(db_);
  // The status tells the cases apart: 200 for a client that was a member already, 201 for one that
  // has just joined or taken over the loop.
  int status = 200;
  if (!MemberId(id, client)) {
    AddMember(id, client);
    status = 201;
  }
  if (ownership) {
    // The struct is changed along with the row because LoopObject below uses it to tell the
    // members the new owner's name. Clearing ownership_ticket makes the ticket good for one
    // transfer. The former owner stays a member, and the ordinary ticket stays valid.
    loop.owner = client;
    loop.ownerName = MemberName(client);
    db_.Prepare("UPDATE loops SET owner = ?, owner_name = ?, ownership_ticket = '' WHERE id = ?")
        .Bind(1, client)
        .Bind(2, loop.ownerName)
        .Bind(3, id)
        .Run();
    // Lifts any old ban, so that the new owner is not left on the list of clients refused by their
    // own loop.
    db_.Prepare("DELETE FROM banned WHERE loop = ? AND client = ?")
        .Bind(1, id)
        .Bind(2, client)
        .Run();
    // The new owner's own client learns of the ownership only this way.
    Notify(client, "add", ClientPath(client) + "/ownerships", ListOf(IdObject(id)));
    NotifyMembers(
        id, client, "update", [&](uint32_t to) { return LoopPath(to, id) + "/info"; },
        [&](uint32_t) { return LoopObject(loop); });
    status = 201;
  }
  tx.Commit();
  Reply reply;
  reply.status = status;
  reply.contentType = kJsonType;
  // For loop 101 the body has "detail" as "L101" and "id" as 101, and the header repeats the plain
  // number.
  JsonPtr answer = NewObject();
  Set(answer.get(), "code", static_cast<int64_t>(status));
  Set(answer.get(), "reason", "SUBSCRIBED");
  Set(answer.get(), "detail", "L" + Decimal(id));
  Set(answer.get(), "id", static_cast<int64_t>(id));
  reply.body = ToText(answer.get());
  reply.AddHeader("X-QV-LID", Decimal(id));
  return reply;
}

Reply ServiceState::Unsubscribe(uint32_t client, uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  Loop loop = LoadLoop(id);
  std::optional<uint32_t> member = MemberId(id, client);
  if (!member) throw ServiceError(404, Reason::kNotMember, "not a member of loop " + Decimal(id));
  // An owner can leave only after someone else has redeemed the ownership ticket, so that a live
  // loop keeps an owner among its members.
  if (loop.owner == client) {
    throw ServiceError(422, Reason::kOwnerCannotLeave, "the owner cannot leave the loop");
  }
  Transaction tx(db_);
  // Leaving sets no ban, unlike RemoveMember, so the client can come back with the same ticket.
  db_.Prepare("DELETE FROM members WHERE id = ?").Bind(1, *member).Run();
  NotifyMembers(
      id, client, "delete", [&](uint32_t to) { return LoopPath(to, id) + "/subscribers"; },
      [&](uint32_t) { return ListOf(IdObject(*member)); });
  tx.Commit();
  return NoContent();
}

Reply ServiceState::LoopTicket(uint32_t client, uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  Loop loop = LoadLoop(id);
  RequireMember(loop, client);
  if (!loop.shareable && loop.owner != client) {
    throw ServiceError(403, Reason::kNotShareable, "only the owner shares this loop");
  }
  JsonPtr answer = NewObject();
  Set(answer.get(), "ticket", loop.ticket);
  return JsonReply(200, answer.get());
}

Reply ServiceState::OwnershipTicket(uint32_t client, uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  Loop loop = LoadLoop(id);
  RequireOwner(loop, client);
  // Creates the ticket on first demand and stores it. Asking again gives the same one until
  // Subscribe redeems and clears it; after that the next request makes a new one.
  if (loop.ownershipTicket.empty()) {
    loop.ownershipTicket = NewToken();
    db_.Prepare("UPDATE loops SET ownership_ticket = ? WHERE id = ?")
        .Bind(1, loop.ownershipTicket)
        .Bind(2, id)
        .Run();
  }
  JsonPtr answer = NewObject();
  Set(answer.get(), "ticket", loop.ownershipTicket);
  return JsonReply(200, answer.get());
}

Reply ServiceState::WebLink(uint32_t client, uint32_t id, const std::string& base) {
  std::lock_guard<std::mutex> lock(mutex_);
  Loop loop = LoadLoop(id);
  RequireMember(loop, client);
  Reply reply;
  reply.status = 200;
  reply.contentType = "text/plain";
  // The two links carry different tokens: the body's link has the web id for viewing, and the
  // header's link has the ticket that Subscribe accepts.
  reply.body = base + "/loops/view?id=" + loop.webId;
  reply.AddHeader("X-QV-Link-URI", base + "/loops/join/" + loop.ticket);
  return reply;
}

Reply ServiceState::Invite(uint32_t client, uint32_t id, json_object* body) {
  std::lock_guard<std::mutex> lock(mutex_);
  Loop loop = LoadLoop(id);
  RequireMember(loop, client);
  if (!loop.shareable && loop.owner != client) {
    throw ServiceError(403, Reason::kNotShareable, "only the owner invites to this loop");
  }
  json_object* to = nullptr;
  // The array found here still belongs to the body, so it is not released in this method.
  if (!json_object_object_get_ex(body, "to", &to) || !json_object_is_type(to, json_type_array)) {
    throw ServiceError(422, Reason::kBadField, "member \"to\" must be an array of addresses");
  }
  JsonPtr recipients = NewArray();
  size_t count = json_object_array_length(to);
  // Up to 500 addresses are accepted. An empty array passes as well and is recorded with a count
  // of 0.
  if (count > 500) throw ServiceError(422, Reason::kBadField, "too many recipients");
  for (size_t i = 0; i < count; ++i) {
    json_object* address = json_object_array_get_idx(to, i);
    if (!json_object_is_type(address, json_type_string) ||
        json_object_get_string_len(address) == 0) {
      throw ServiceError(422, Reason::kBadField, "member \"to\" must be an array of addresses");
    }
    // The body keeps its own reference to the string. json_object_get takes a second one for the
    // new array, and without it the same string would be released twice.
    Append(recipients.get(), JsonPtr(json_object_get(address)));
  }
  // The invitation is only recorded, with its recipients as JSON text; StateJson lists it. The
  // texts are checked while they are bound, so one that is too long throws before the statement
  // runs.
  db_.Prepare(
         "INSERT INTO invitations(loop, client, firstname, lastname, sender, message, recipients,"
         " created) VALUES(?,?,?,?,?,?,?,?)")
      .Bind(1, id)
      .Bind(2, client)
      .Bind(3, CheckedText(body, "firstname", ""))
      .Bind(4, CheckedText(body, "lastname", ""))
      .Bind(5, CheckedText(body, "from", ""))
      .Bind(6, CheckedText(body, "message", ""))
      .Bind(7, ToText(recipients.get()))
      .Bind(8, Now())
      .Run();
  JsonPtr answer = NewObject();
  Set(answer.get(), "invited", static_cast<int64_t>(count));
  return JsonReply(200, answer.get());
}

// ---- admin ----

// ---- the sample loop ----

std::optional<std::string> ServiceState::SampleTicketLocked() {
  // Expects the caller to hold mutex_, which lets SeedSampleLoop use it as well as SampleTicket.
  // The join skips a deleted loop, so after a deletion there is no sample ticket and a new loop
  // can be seeded.
  Statement row = db_.Prepare(
      "SELECT l.ticket FROM seeds s JOIN loops l ON l.id = s.loop"
      " WHERE s.name = 'sample' AND l.deleted = 0");
  if (!row.Step()) return std::nullopt;
  return row.Text(0);
}

std::optional<std::string> ServiceState::SampleTicket() {
  std::lock_guard<std::mutex> lock(mutex_);
  return SampleTicketLocked();
}

std::string ServiceState::SeedSampleLoop(const std::vector<SamplePhoto>& photos) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Makes seeding repeatable: while the sample loop exists, its ticket is returned and the given
  // photos are ignored.
  if (std::optional<std::string> ticket = SampleTicketLocked()) return *ticket;
  Transaction tx(db_);
  // The owner gets a key like any client, but nobody holds it.
  SigningKey key = NewSigningKey();
  db_.Prepare("INSERT INTO clients(signing_key, serial, created, first, last) VALUES(?,0,?,?,?)")
      .BindBlob(1, std::string_view(reinterpret_cast<const char*>(key.data()), key.size()))
      .Bind(2, Now())
      .Bind(3, kSampleOwnerFirst)
      .Bind(4, kSampleOwnerLast)
      .Run();
  uint32_t owner = static_cast<uint32_t>(db_.LastInsertId());
  Loop loop;
  loop.owner = owner;
  loop.name = kSampleLoopName;
  loop.description = "Photos to try the player with";
  loop.ownerName = kSampleOwner;
  loop.collaborative = true;
  loop.created = Now();
  loop.ticket = NewToken();
  loop.webId = NewToken();
  // Also makes the sample owner the first member, so the loop meets the same rules as one made by
  // CreateLoop.
  InsertLoop(&loop);
  for (size_t i = 0; i < photos.size(); ++i) {
    CheckJpeg(photos[i].image);
    CheckJpeg(photos[i].thumb);
    // The order runs from 1, so twelve photos get 1 to 12 in the sequence given. Unlike
    // CreateFrame, this stores a separate thumbnail and does not apply the loop's photo limit.
    db_.Prepare(
           "INSERT INTO frames(loop, client, ord, caption, click, saveflag, author, rotation,"
           " posted, image, thumb) VALUES(?,?,?,?,'',1,?,0,?,?,?)")
        .Bind(1, loop.id)
        .Bind(2, owner)
        .Bind(3, static_cast<int64_t>(i + 1))
        .Bind(4, photos[i].caption)
        .Bind(5, kSampleOwner)
        .Bind(6, Now())
        .BindBlob(7, photos[i].image)
        .BindBlob(8, photos[i].thumb)
        .Run();
  }
  // REPLACE is needed because the name may still point to an earlier sample loop that was deleted.
  db_.Prepare("INSERT OR REPLACE INTO seeds(name, loop) VALUES('sample', ?)")
      .Bind(1, loop.id)
      .Run();
  tx.Commit();
  return loop.ticket;
}

// Raises the generation, so requests that still carry the old one get a 400 where VerifySignature
// checks it. Key and serial are untouched, and the client can go on once it has the new number
// from ServerList. Returns false when no row was changed, that is, for an unknown client.
bool ServiceState::ExpireSession(uint32_t client) {
  std::lock_guard<std::mutex> lock(mutex_);
  return db_.Prepare("UPDATE clients SET generation = generation + 1 WHERE id = ?")
             .Bind(1, client)
             .Run() == 1;
}

// Joins a client to a loop without a request from that client. Returns false if the client or a
// live loop is missing, and true without any change if it is a member already.
bool ServiceState::SubscribeFromWeb(uint32_t client, uint32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  Statement known = db_.Prepare("SELECT 1 FROM clients WHERE id = ?");
  known.Bind(1, client);
  if (!known.Step()) return false;
  try {
    LoadLoop(id);
  } catch (const ServiceError&) {
    return false;
  }
  if (MemberId(id, client)) return true;
  Transaction tx(db_);
  AddMember(id, client);
  // The client did not start this itself and AddMember leaves it out, so this row is how it learns
  // of its new loop.
  Notify(client, "add", ClientPath(client) + "/subscriptions", ListOf(IdObject(id)));
  tx.Commit();
  return true;
}

// Describes the stored state as JSON, for one client or, with no argument, for everything. Signing
// keys and tickets are not included: the queries do not select them and LoopObject leaves them
// out.
std::string ServiceState::StateJson(std::optional<uint32_t> only) {
  std::lock_guard<std::mutex> lock(mutex_);
  JsonPtr state = NewObject();

  JsonPtr clients = NewArray();
  // Binding NULL makes the first condition true for every row; binding an id leaves only that
  // client. Both uses of ?1 share a single binding. The queries for loops, invitations and reports
  // below work the same way.
  Statement clientRows = db_.Prepare(
      "SELECT id, serial, generation, first, last, mail, country, postal, gender, age"
      " FROM clients WHERE ?1 IS NULL OR id = ?1 ORDER BY id");
  if (only)
    clientRows.Bind(1, *only);
  else
    clientRows.BindNull(1);
  while (clientRows.Step()) {
    JsonPtr c = NewObject();
    Set(c.get(), "id", clientRows.Int(0));
    Set(c.get(), "serial", SerialText(static_cast<uint32_t>(clientRows.Int(1))));
    Set(c.get(), "generation", Decimal(static_cast<uint64_t>(clientRows.Int(2))));
    JsonPtr profile = NewObject();
    const char* keys[] = {"first", "last", "mail", "country", "postal", "gender", "age"};
    // The names match columns 3 to 9 of the query by position, so both lists must be changed
    // together.
    for (int i = 0; i < 7; ++i)
      Set(profile.get(), keys[i], clientRows.Text(3 + i));
    SetValue(c.get(), "profile", std::move(profile));
    Statement pending = db_.Prepare("SELECT COUNT(*) FROM notifications WHERE client = ?");
    pending.Bind(1, clientRows.Int(0));
    pending.Step();
    Set(c.get(), "pendingNotifications", pending.Int(0));
    Append(clients.get(), std::move(c));
  }
  SetValue(state.get(), "clients", std::move(clients));

  JsonPtr loops = NewArray();
  // With a client given, this means the loops it belongs to. Deleted loops then drop out, because
  // their membership rows are gone; they show up only in the full listing.
  Statement loopRows = db_.Prepare(
      "SELECT id, deleted FROM loops WHERE ?1 IS NULL OR id IN"
      " (SELECT loop FROM members WHERE client = ?1) ORDER BY id");
  if (only)
    loopRows.Bind(1, *only);
  else
    loopRows.BindNull(1);
  std::vector<std::pair<uint32_t, bool>> loopIds;
  while (loopRows.Step()) {
    loopIds.emplace_back(static_cast<uint32_t>(loopRows.Int(0)), loopRows.Int(1) != 0);
  }
  for (auto [id, deleted] : loopIds) {
    JsonPtr entry;
    // Has to be handled before LoadLoop, which throws for a deleted loop and would end the whole
    // listing.
    if (deleted) {
      entry = NewObject();
      Set(entry.get(), "id", static_cast<int64_t>(id));
      SetBool(entry.get(), "deleted", true);
      Append(loops.get(), std::move(entry));
      continue;
    }
    Loop loop = LoadLoop(id);
    entry = LoopObject(loop);
    Set(entry.get(), "ownerClient", static_cast<int64_t>(loop.owner));
    SetBool(entry.get(), "deleted", false);
    JsonPtr members = NewArray();
    Statement memberRows =
        db_.Prepare("SELECT id, client, joined FROM members WHERE loop = ? ORDER BY id");
    memberRows.Bind(1, id);
    while (memberRows.Step()) {
      JsonPtr m = NewObject();
      Set(m.get(), "id", memberRows.Int(0));
      Set(m.get(), "client", memberRows.Int(1));
      Set(m.get(), "name", MemberName(static_cast<uint32_t>(memberRows.Int(1))));
      Set(m.get(), "date", memberRows.Int(2));
      Append(members.get(), std::move(m));
    }
    SetValue(entry.get(), "members", std::move(members));
    JsonPtr frames = NewArray();
    // Asks SQLite for the length of each blob instead of fetching the pictures. The five numbers
    // are kept in the order of this list: id, author's client, image bytes, thumbnail bytes and
    // views.
    Statement frameRows = db_.Prepare(
        "SELECT id, client, length(image), length(thumb), views FROM frames WHERE loop = ?"
        " ORDER BY ord, id");
    frameRows.Bind(1, id);
    std::vector<std::array<int64_t, 5>> frameData;
    while (frameRows.Step()) {
      frameData.push_back({frameRows.Int(0), frameRows.Int(1), frameRows.Int(2), frameRows.Int(3),
                           frameRows.Int(4)});
    }
    for (const auto& f : frameData) {
      // There is no recipient here, so 0 stands in and the image paths begin with "/clients/0".
      // "myframe" has no meaning without a reader and is taken out again.
      JsonPtr frame = FrameObject(LoadFrame(id, static_cast<uint32_t>(f[0])), 0);
      json_object_object_del(frame.get(), "myframe");
      Set(frame.get(), "authorClient", f[1]);
      Set(frame.get(), "imageBytes", f[2]);
      Set(frame.get(), "thumbBytes", f[3]);
      Set(frame.get(), "views", f[4]);
      Append(frames.get(), std::move(frame));
    }
    SetValue(entry.get(), "frames", std::move(frames));
    JsonPtr comments = NewArray();
    std::vector<uint32_t> commentIds;
    Statement commentRows = db_.Prepare("SELECT id FROM comments WHERE loop = ? ORDER BY id");
    commentRows.Bind(1, id);
    while (commentRows.Step())
      commentIds.push_back(static_cast<uint32_t>(commentRows.Int(0)));
    for (uint32_t comment : commentIds)
      Append(comments.get(), CommentObject(comment));
    SetValue(entry.get(), "comments", std::move(comments));
    Append(loops.get(), std::move(entry));
  }
  SetValue(state.get(), "loops", std::move(loops));

  JsonPtr invitations = NewArray();
  Statement inviteRows = db_.Prepare(
      "SELECT id, loop, client, firstname, lastname, sender, message, recipients FROM invitations"
      " WHERE ?1 IS NULL OR client = ?1 ORDER BY id");
  if (only)
    inviteRows.Bind(1, *only);
  else
    inviteRows.BindNull(1);
  while (inviteRows.Step()) {
    JsonPtr i = NewObject();
    Set(i.get(), "id", inviteRows.Int(0));
    Set(i.get(), "loop", inviteRows.Int(1));
    Set(i.get(), "client", inviteRows.Int(2));
    Set(i.get(), "firstname", inviteRows.Text(3));
    Set(i.get(), "lastname", inviteRows.Text(4));
    Set(i.get(), "from", inviteRows.Text(5));
    Set(i.get(), "message", inviteRows.Text(6));
    // Invite stored the addresses as JSON text, so parsing restores the array.
    SetValue(i.get(), "to", ParseJson(inviteRows.Text(7)));
    Append(invitations.get(), std::move(i));
  }
  SetValue(state.get(), "invitations", std::move(invitations));

  JsonPtr reports = NewArray();
  Statement abuseRows = db_.Prepare(
      "SELECT id, loop, frame, client, adult, offensive, copyright, other, message FROM abuse"
      " WHERE ?1 IS NULL OR client = ?1 ORDER BY id");
  if (only)
    abuseRows.Bind(1, *only);
  else
    abuseRows.BindNull(1);
  while (abuseRows.Step()) {
    JsonPtr r = NewObject();
    Set(r.get(), "id", abuseRows.Int(0));
    Set(r.get(), "loop", abuseRows.Int(1));
    Set(r.get(), "frame", abuseRows.Int(2));
    Set(r.get(), "client", abuseRows.Int(3));
    SetBool(r.get(), "adult", abuseRows.Int(4) != 0);
    SetBool(r.get(), "offensive", abuseRows.Int(5) != 0);
    SetBool(r.get(), "copyright", abuseRows.Int(6) != 0);
    SetBool(r.get(), "other", abuseRows.Int(7) != 0);
    Set(r.get(), "message", abuseRows.Text(8));
    Append(reports.get(), std::move(r));
  }
  SetValue(state.get(), "abuseReports", std::move(reports));
  return ToText(state.get());
}

}  // namespace devservice
