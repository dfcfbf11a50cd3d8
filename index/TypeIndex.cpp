// The type index: its file, its upkeep and its state. The operations on its
// field indices and its description are in TypeIndexFields.cpp.

#include "index/TypeIndex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <exception>
#include <functional>

#include <fmt/format.h>

#include "error/Log.h"
#include "error/LogEntry.h"
#include "error/log_trace.h"
#include "error/server_exceptions.h"
#include "rfx/descriptors/cls_pointer.h"
#include "rfx/descriptors/cls_reg.h"
#include "rfx/descriptors/cls_stdmap.h"
#include "rfx/descriptors/cls_stdset.h"
#include "rfx/objects/obj_id_sort.h"
#include "index/FieldIndex.h"
#include "index/IndexFileChecks.h"
#include "index/IndexHost.h"
#include "index/IndexLocks.h"
#include "platform/file_io.h"
#include "store/object_tx_details.h"
#include "srl/bin/nodes/srl_bin_node_class.h"

namespace trel {

cls<TypeIndex> TypeIndex::kmv_class{"trel::TypeIndex"};
const std::string TypeIndex::typeindex_file_suffix = ".tix";

void TypeIndex::kmv_class_init(cls<TypeIndex>& c)
{
    c.base<DBItemBase>();
    c.member(&TypeIndex::_cls_id, "_cls_id");
    c.member(&TypeIndex::_file_id, "_file_id");
    c.member(&TypeIndex::_parents, "_parents");
    c.member(&TypeIndex::_srl_ids, "_srl_ids");
    c.member(&TypeIndex::_field_indices, "_field_indices");
    c.member(&TypeIndex::_index_file_tx, "_index_file_tx");
}

namespace {

// Recorded for a type index whose file must not be trusted at the next
// start: no file is ever written at this transaction.
constexpr std::uint64_t tix_never_written = ~std::uint64_t(0);

// The file's header, little-endian words: the mark of this form, the
// transaction, the number of ids, the binding, and the digest of the
// header's first four words and of the ids.
constexpr std::uint64_t tix_mark = 0x7869742e6c657274ULL; // "trel.tix"
constexpr std::size_t tix_header = 40;
struct tix_head {
    std::uint64_t mark;
    std::uint64_t tx;
    std::uint64_t n;
    std::uint64_t binding;
    std::uint64_t digest;
};
static_assert(sizeof(tix_head) == tix_header);

std::uint64_t tix_digest(const tix_head& head, const std::uint64_t* ids, std::uint64_t n)
{
    const std::uint64_t of_head = index_file_digest(&head, offsetof(tix_head, digest), 1);
    return index_file_digest(ids, n * 8, of_head);
}

void tix_error(const std::string& text)
{
    if (Log::error.active())
        Log::error(LogEntry(text));
}

// Writes all n bytes at pos; answers n, or what the last call returned
// (0 or -1, errno kept) when that was less.
std::int64_t tix_write(int fd, const char* data, std::size_t n, std::uint64_t pos)
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = file_io::current().pwrite(fd, data + done, n - done, off_t(pos + done));
        if (w <= 0)
            return w;
        done += std::size_t(w);
    }
    return std::int64_t(n);
}

std::int64_t tix_read(int fd, char* data, std::size_t n, std::uint64_t pos)
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, data + done, n - done, off_t(pos + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return done > 0 ? std::int64_t(done) : r;
        done += std::size_t(r);
    }
    return std::int64_t(n);
}

class tix_fd {
public:
    explicit tix_fd(int fd) : fd(fd) {}
    ~tix_fd()
    {
        if (fd >= 0)
            file_io::current().close(fd);
    }
    tix_fd(const tix_fd&) = delete;
    tix_fd& operator=(const tix_fd&) = delete;
    int fd;
};

} // namespace

std::string tix_file_image(std::uint64_t tx, std::uint64_t binding, const std::vector<std::uint64_t>& ids)
{
    tix_head head{tix_mark, tx, ids.size(), binding, 0};
    head.digest = tix_digest(head, ids.data(), ids.size());
    std::string image(tix_header + 8 * ids.size(), '\0');
    std::memcpy(image.data(), &head, tix_header);
    if (!ids.empty())
        std::memcpy(image.data() + tix_header, ids.data(), 8 * ids.size());
    return image;
}

TypeIndex::TypeIndex() = default;

TypeIndex::TypeIndex(const cls_id& type, IndexHost& host) : _host(&host), _cls_id(type)
{
    _file_id = host.dom().objectid(self());
    try {
        create(host.typeindex_dir(), _file_id);
    } catch (...) {
        // The client lists the index since it named it; it must not reach
        // it once it is gone.
        host.dom().forget(self());
        throw;
    }
}

TypeIndex::~TypeIndex() = default;

obj_ref TypeIndex::self() { return obj_ref(&cls_reg::get_cls<TypeIndex>(), this); }

std::string TypeIndex::filename() const { return static_cast<std::string>(_file_id) + typeindex_file_suffix; }

std::uint64_t TypeIndex::binding() const
{
    return index_file_binding(_host ? _host->database_identity() : 0, _file_id, {_cls_id.text()});
}

filepath TypeIndex::file_path(const directory& dir) const { return filepath(dir, filename()); }

// ---- the file ----

void TypeIndex::create(const directory& dir, const obj_id& file_id)
{
    _file_id = file_id;
    ids_changed();
    const id_set kept = std::move(_ids);
    _ids.clear();
    const std::uint64_t recorded = _index_file_tx;
    const bool written = flush(dir, TransactionId(recorded));
    _ids = kept;
    if (!written)
        throw exception_typeindex_init_error("Error creating type index file", _cls_id, file_path(dir));
    _modified = true;
}

void TypeIndex::load(const directory& dir)
{
    _good = false;
    const filepath path = file_path(dir);
    const std::string name = path.str();
    // One line for a file that is not used, naming it and the class; the
    // index is then rebuilt from the store. What a crash leaves behind is a
    // warning; a file the system cannot read, or something that is no file
    // at all, is an error of the installation, and the database opens all
    // the same.
    const auto not_used = [&](Log& category, const std::string& why) {
        if (category.active())
            category(LogEntry(
                fmt::format("Type index file {} of {} is not used: {}; it is rebuilt from the store", name, _cls_id, why)));
    };
    if (!path.exists()) {
        not_used(Log::warning, "it does not exist");
        return;
    }
    if (!path.is_file()) {
        not_used(Log::error, "it is not a regular file");
        return;
    }
    tix_fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0) {
        not_used(Log::error, fmt::format("it cannot be opened: {}", std::strerror(errno)));
        return;
    }
    const std::uint64_t size = std::uint64_t(st.st_size);
    if (size < tix_header) {
        not_used(Log::warning, fmt::format("it is too small ({} bytes)", size));
        return;
    }
    tix_head head{};
    std::int64_t r = tix_read(file.fd, reinterpret_cast<char*>(&head), tix_header, 0);
    if (r != std::int64_t(tix_header)) {
        not_used(Log::error, fmt::format("its header cannot be read: {}", r < 0 ? std::strerror(errno) : "cut short"));
        return;
    }
    if (head.mark != tix_mark) {
        not_used(Log::warning, "it is not in the form this server writes (an older server's file, without the "
                               "checks of what it belongs to and of its contents, or a damaged one)");
        return;
    }
    const std::uint64_t n = head.n;
    if ((size - tix_header) % 8 != 0 || n != (size - tix_header) / 8) {
        not_used(Log::warning, fmt::format("its size does not match the number of ids it names ({})", n));
        return;
    }
    std::vector<std::uint64_t> ids(n);
    r = tix_read(file.fd, reinterpret_cast<char*>(ids.data()), n * 8, tix_header);
    if (r != std::int64_t(n * 8)) {
        not_used(Log::error, fmt::format("its ids cannot be read: {}", r < 0 ? std::strerror(errno) : "cut short"));
        return;
    }
    if (tix_digest(head, ids.data(), n) != head.digest) {
        not_used(Log::warning, "its contents do not match their digest (it was changed since it was written)");
        return;
    }
    if (head.binding != binding()) {
        not_used(Log::warning, "it belongs to another type index (of another class, or of another database)");
        return;
    }
    // A file written before or after the state the stored index records
    // holds other ids than that state.
    if (_index_file_tx == tix_never_written) {
        not_used(Log::warning, "the index was stored as incomplete (its upkeep or its last write failed, or it was "
                               "being rebuilt)");
        return;
    }
    if (head.tx != _index_file_tx) {
        not_used(Log::warning, fmt::format("it was written at transaction {}, the stored index at {}", head.tx,
                                           _index_file_tx));
        return;
    }
    ids_changed();
    _ids.reserve(_ids.size() + n);
    for (std::uint64_t id : ids)
        _ids.insert(obj_id(id));
    log_trace("Read type index {}, {} objects: {:?}", _cls_id, n, name);
    _good = true;
}

bool TypeIndex::flush(const directory& dir, TransactionId txid)
{
    const filepath path = file_path(dir);
    const std::string name = path.str();
    const std::string temp = name + "_temp";
    auto failed = [&](const char* step, std::int64_t returned, int error) {
        tix_error(fmt::format("Error writing index file {}: returned {}, error: {}. (Tried to {}, rebuild at next start)",
                              name, returned, std::strerror(error), step));
        // A part-written temporary file is of no use (and takes room on a
        // disk that may be full).
        file_io::current().unlink(temp.c_str());
        return false;
    };
    {
        // Cut first: a longer file left by an earlier failed flush would
        // keep its tail.
        tix_fd file(file_io::current().open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (file.fd < 0)
            return failed("open the temporary file", -1, errno);
        std::vector<std::uint64_t> ids;
        ids.reserve(_ids.size());
        for (const obj_id& id : _ids)
            ids.push_back(id.value());
        const std::string image = tix_file_image(txid, binding(), ids);
        const std::int64_t w = tix_write(file.fd, image.data(), image.size(), 0);
        if (w != std::int64_t(image.size()))
            return failed("write its header and ids", w, errno);
        if (file_io::current().fdatasync(file.fd) != 0)
            return failed("force the file", -1, errno);
    }
    if (file_io::current().rename(temp.c_str(), name.c_str()) != 0)
        return failed("rename the temporary file", -1, errno);
    try {
        dir.sync();
    } catch (const std::exception& e) {
        tix_error(fmt::format("Error writing index file {}: {}. (Tried to force the directory, rebuild at next start)",
                              name, e.what()));
        return false;
    }
    _index_file_tx = txid;
    log_trace("Wrote type index {}, {} objects: {:?}", _cls_id, _ids.size(), name);
    return true;
}

// ---- the class graph ----

void TypeIndex::parent(TypeIndex* p)
{
    if (p)
        _parents.insert(p);
}

void TypeIndex::clear_parents() { _parents.clear(); }

// ---- upkeep ----

void TypeIndex::insert(srl_bin_node_class* serializer, const object_tx_details* details)
{
    if (!details || !details->newest())
        throw incompatible_type_for_field_index(std::string("the object has no stored version"));
    // Every ancestor once, also one reached over two bases.
    std::exception_ptr first;
    for (TypeIndex* t : index_upkeep_lock::closure({this})) {
        try {
            t->insert_here(serializer, details);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    if (first)
        std::rethrow_exception(first);
}

void TypeIndex::insert_here(srl_bin_node_class* serializer, const object_tx_details* details)
{
    load_files_locked();
    const obj_id& id = details->id;
    log_trace("TypeIndex {} adding {}", _cls_id, id);
    ++_changes;
    if (_ids.insert(id).second)
        ids_changed();
    if (serializer)
        _srl_nodes.insert(serializer);
    std::exception_ptr first;
    for (const auto& [name, fi] : _field_indices) {
        if (!fi->enabled())
            continue;
        try {
            fi->insert(serializer, details);
        } catch (const std::exception& e) {
            // The field index no longer holds this object: it is rebuilt.
            fi->failed();
            _broken = true;
            _good = false;
            tix_error(fmt::format("TypeIndex {} field index {}: object {} not indexed: {}", _cls_id, name.text(), id,
                                  e.what()));
            if (!first)
                first = std::current_exception();
        }
    }
    _applied_txid = std::max(_applied_txid, details->newest()->txid);
    _modified = true;
    log_trace("TypeIndex {} added {}", _cls_id, id);
    if (first)
        std::rethrow_exception(first);
}

void TypeIndex::erase(const object_tx_details* details, srl_bin_node_class* serializer)
{
    if (!details)
        return;
    std::set<TypeIndex*> visited;
    std::exception_ptr first;
    erase_from_here(details, serializer, visited, first);
    if (first)
        std::rethrow_exception(first);
}

void TypeIndex::erase_from_here(const object_tx_details* details, srl_bin_node_class* serializer,
                                std::set<TypeIndex*>& visited, std::exception_ptr& first)
{
    if (!visited.insert(this).second)
        return;
    load_files_locked();
    const obj_id& id = details->id;
    log_trace("TypeIndex {} erasing {}", _cls_id, id);
    ++_changes;
    if (_ids.erase(id) != 0)
        ids_changed();
    // Also when the object was not here: after a restart a field index may
    // hold an object its type index never held again.
    for (TypeIndex* p : _parents)
        p->erase_from_here(details, serializer, visited, first);
    for (const auto& [name, fi] : _field_indices) {
        try {
            fi->erase(details, serializer);
        } catch (const std::exception& e) {
            fi->failed();
            _broken = true;
            _good = false;
            tix_error(fmt::format("TypeIndex {} field index {}: object {} not removed: {}", _cls_id, name.text(), id,
                                  e.what()));
            if (!first)
                first = std::current_exception();
        }
    }
    if (const txinfo* newest = details->newest())
        _applied_txid = std::max(_applied_txid, newest->txid);
    _modified = true;
    log_trace("TypeIndex {} erased {}", _cls_id, id);
}

void TypeIndex::erase_field_pairs(const std::vector<obj_id>& ids)
{
    if (ids.empty())
        return;
    std::exception_ptr first;
    for (TypeIndex* t : index_upkeep_lock::closure({this})) {
        t->load_files_locked();
        ++t->_changes;
        for (const auto& [name, fi] : t->_field_indices) {
            if (!fi->enabled())
                continue;
            try {
                fi->erase_ids(ids);
            } catch (const std::exception& e) {
                fi->failed();
                t->_broken = true;
                t->_good = false;
                tix_error(fmt::format("TypeIndex {} field index {}: {} objects not removed: {}", t->_cls_id,
                                      name.text(), ids.size(), e.what()));
                if (!first)
                    first = std::current_exception();
            }
        }
    }
    if (first)
        std::rethrow_exception(first);
}

// ---- the index state ----

bool TypeIndex::by_srl_id::operator()(const srl_bin_node_class* a, const srl_bin_node_class* b) const
{
    if (a->id() < b->id())
        return true;
    if (b->id() < a->id())
        return false;
    // Two serializers of one id describe the same form: either may go first.
    return std::less<const srl_bin_node_class*>{}(a, b);
}

void TypeIndex::sync_srl_ids()
{
    for (const srl_bin_node_class* s : _srl_nodes)
        _srl_ids.insert(s->id());
}

void TypeIndex::pre_commit(IndexHost& host) { pre_commit(host, TransactionId(host.snapshot_txid())); }

void TypeIndex::pre_commit(IndexHost& host, TransactionId held)
{
    std::unique_lock l(_lock);
    // Set once, when the index is made or read back: readers that take
    // only the catalogue's lock read it meanwhile.
    if (_host != &host)
        _host = &host;
    // Files not read yet hold what the stored index records: nothing to write.
    if (_files_pending)
        return;
    log_trace("TypeIndex::pre_commit() {} {}", _cls_id, _file_id);
    std::exception_ptr first;
    // A file not written (a full disk) leaves the index whole in memory:
    // only its files are behind, and written again by the next pre_commit.
    bool unwritten = false;
    for (const auto& [name, fi] : _field_indices) {
        // A set that is not trusted is not written: this index is stored as
        // not trusted in its place.
        if (!fi->good())
            _broken = true;
        try {
            fi->pre_commit(host);
        } catch (const std::exception& e) {
            // Its file is not what its stored set records: stored as not
            // trusted until a write-back succeeds.
            unwritten = true;
            tix_error(fmt::format("TypeIndex {} field index {} not written: {}", _cls_id, name.text(), e.what()));
            if (!first)
                first = std::current_exception();
        }
    }
    sync_srl_ids();
    const directory dir = host.typeindex_dir();
    if (!_broken && (_modified || _index_file_tx == tix_never_written)) {
        if (flush(dir, held)) {
            host.dom().updated(self());
            _modified = false;
        } else {
            unwritten = true;
            if (!first)
                first = std::make_exception_ptr(exception_typeindex_init_error(
                    "Type index file not written (written again at the next store of the index state, rebuilt at "
                    "the next start when it is not)",
                    _cls_id, file_path(dir)));
        }
    }
    if (_broken || unwritten) {
        // Stored like this, the index is not trusted at the next start
        // whatever its file holds.
        _index_file_tx = tix_never_written;
        host.dom().updated(self());
    }
    if (first)
        std::rethrow_exception(first);
}

void TypeIndex::post_internalize(IndexHost& host, bool files)
{
    std::unique_lock l(_lock);
    _host = &host;
    ++_changes;
    const directory dir = host.typeindex_dir();
    const filepath folder = dir.path();
    if (!folder.exists())
        throw exception_typeindex_init_error("Type index containing folder does not exist", _cls_id, folder);
    if (!folder.is_dir())
        throw exception_typeindex_init_error("Type index containing folder is not a directory", _cls_id, folder);
    log_trace("TypeIndex::post_internalize() {} Init serializers", _cls_id);
    for (const srl_id& id : _srl_ids) {
        srl_bin_node_class* s = host.find_serializer(id);
        log_trace("TypeIndex::post_internalize()::post_intl_init_srls {} {}", static_cast<std::string>(id),
                              static_cast<const void*>(s));
        if (s)
            _srl_nodes.insert(s);
    }
    log_trace("TypeIndex::post_internalize() {} Init field indices", _cls_id);
    for (const auto& [name, fi] : _field_indices)
        fi->post_internalize(host, false);
    _files_pending = true;
    _modified = false;
    if (files)
        load_files_locked();
}

void TypeIndex::load_files_locked()
{
    if (!_files_pending)
        return;
    _files_pending = false;
    ++_changes;
    // A file of any content, or none, is either trusted or not used: the
    // database rebuilds an index that is not good, and always opens.
    load(_host->typeindex_dir());
    for (const auto& [name, fi] : _field_indices) {
        fi->load_set();
        _good = _good && fi->usable();
    }
    // Until it is rebuilt it is stored as not trusted, whatever is written
    // back meanwhile.
    _broken = !_good;
}

void TypeIndex::distrust()
{
    std::unique_lock l(_lock);
    _broken = true;
    _good = false;
    _index_file_tx = tix_never_written;
}

void TypeIndex::clear(IndexHost& host)
{
    std::unique_lock l(_lock);
    if (_host != &host)
        _host = &host;
    ++_changes;
    ids_changed();
    _ids.clear();
    _files_pending = false;
    const directory dir = host.typeindex_dir();
    if (!flush(dir, TransactionId(host.snapshot_txid())))
        throw exception_typeindex_init_error("Error creating type index file", _cls_id, file_path(dir));
    // Empty, and not good until the rebuild that follows was stored and read again.
    _modified = true;
    _good = false;
    _broken = false;
    if (Log::info.active())
        Log::info(LogEntry(fmt::format("Type index {} cleared: {}", _cls_id, _ids.size())));
    for (const auto& [name, fi] : _field_indices)
        fi->clear();
}

void TypeIndex::replace_contents_locked(id_set&& ids, const std::vector<srl_bin_node_class*>& serializers,
                                        std::map<FieldIndex*, FIxSetBase*>& sets)
{
    ++_changes;
    ids_changed();
    _ids = std::move(ids);
    // What the files held is replaced whole.
    _files_pending = false;
    for (srl_bin_node_class* s : serializers)
        _srl_nodes.insert(s);
    for (auto& [fi, set] : sets) {
        const bool here = std::any_of(_field_indices.begin(), _field_indices.end(),
                                      [fi = fi](const auto& entry) { return entry.second == fi; });
        if (here)
            fi->replace_set(set);
        else
            fi->discard_set(set);
    }
    sets.clear();
    _modified = true;
    _broken = false;
    _good = true;
    if (Log::info.active())
        Log::info(LogEntry(fmt::format("Type index {} rebuilt: {}", _cls_id, _ids.size())));
}

const std::vector<obj_id>& TypeIndex::sorted_ids() const
{
    std::lock_guard l(_sorting);
    if (!_sorted_valid) {
        _sorted.assign(_ids.begin(), _ids.end());
        sort_ids(_sorted.begin(), _sorted.end());
        _sorted_valid = true;
    }
    return _sorted;
}

void TypeIndex::ids_changed()
{
    if (!_sorted_valid && _sorted.capacity() == 0)
        return;
    std::lock_guard l(_sorting);
    std::vector<obj_id>().swap(_sorted);
    _sorted_valid = false;
}

// ---- a restart's catch-up ----

void TypeIndex::hold_readers()
{
    held_progress(index_status::updating, 0, 0);
    _readers_held.store(held_state::held);
}

void TypeIndex::release_readers()
{
    {
        std::lock_guard l(_held_mutex);
        _readers_held.store(held_state::answering);
        _held_failure.clear();
    }
    _held_cv.notify_all();
}

void TypeIndex::abandon_readers(const std::string& failure)
{
    {
        std::lock_guard l(_held_mutex);
        _readers_held.store(held_state::abandoned);
        _held_failure = failure;
    }
    _held_cv.notify_all();
}

std::string TypeIndex::catch_up_failure() const
{
    std::lock_guard l(_held_mutex);
    return _held_failure;
}

void TypeIndex::held_progress(std::uint16_t code, std::uint64_t total, std::uint64_t done)
{
    _held_code.store(code);
    _held_total.store(total);
    _held_done.store(done);
}

index_status TypeIndex::status() const
{
    switch (_readers_held.load()) {
    case held_state::held:
        return index_status(_held_code.load(), _held_total.load(), _held_done.load());
    case held_state::abandoned:
        return index_status(index_status::failed);
    case held_state::answering:
        break;
    }
    return index_status(_broken || !_good ? index_status::failed : index_status::good);
}

bool TypeIndex::wait_caught_up(std::chrono::milliseconds limit) const
{
    if (_readers_held.load() == held_state::answering)
        return true;
    std::unique_lock l(_held_mutex);
    _held_cv.wait_for(l, limit, [this] { return _readers_held.load() != held_state::held; });
    return _readers_held.load() == held_state::answering;
}

} // namespace trel
