#include "platform/registry/registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <pwd.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "platform/registry/reg_file.h"
#include "platform/text/codepage.h"

namespace qvr {

struct RegKeyObject {
    bool predefined;
    int root;                          // index into the root table
    unsigned access;
    std::vector<std::u16string> path;  // levels below the root
};

namespace {

enum : int { kClassesRoot, kCurrentUser, kLocalMachine, kRootCount };

constexpr const char* kRootFileNames[kRootCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};
constexpr const char16_t* kRootNames[kRootCount] = {u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_USER", u"HKEY_LOCAL_MACHINE"};

constinit RegKeyObject g_rootKeys[kRootCount] = {
    {true, kClassesRoot, KEY_ALL_ACCESS, {}},
    {true, kCurrentUser, KEY_ALL_ACCESS, {}},
    {true, kLocalMachine, KEY_ALL_ACCESS, {}},
};

// One root as last read from its file.
struct Store {
    std::string file;      // the path it was read from
    bool loaded = false;
    bool exists = false;   // the file was there
    bool readable = true;  // false: the file exists but could not be read
    int readError = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    // The file read last stays open, so that its inode cannot be reused by
    // a later file that would then look unchanged.
    int held = -1;
    reg::Key tree;
};

struct State {
    std::mutex mutex;
    Store stores[kRootCount];
    std::unordered_set<const RegKeyObject*> handles;
};

State& state() {
    static State s;
    return s;
}

long errnoResult(int e) {
    switch (e) {
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_OUTOFMEMORY;
    default: return ERROR_CANTWRITE;
    }
}

// ---- where the files are -----------------------------------------------------

std::string homeFolder() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    std::vector<char> buf(16384);
    passwd pw{}, *found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir) return found->pw_dir;
    return {};
}

std::string rootFolder(int root) {
    if (const char* d = std::getenv("QVR_REGISTRY_DIR"); d && *d) return d;
    if (root == kCurrentUser) {
        const char* x = std::getenv("XDG_CONFIG_HOME");
        // Only an absolute folder counts; otherwise the default applies.
        if (x && x[0] == '/') return std::string(x) + "/quorvel-report";
        std::string home = homeFolder();
        if (home.empty()) return {};
        return home + "/.config/quorvel-report";
    }
    return "/etc/quorvel-report";
}

std::string rootFile(int root) {
    std::string dir = rootFolder(root);
    if (dir.empty()) return {};
    if (dir.back() != '/') dir.push_back('/');
    return dir + kRootFileNames[root] + ".reg";
}

// mkdir -p; 0 or an errno.
int makeFolders(const std::string& dir) {
    std::string part;
    std::size_t pos = 0;
    while (pos <= dir.size()) {
        std::size_t slash = dir.find('/', pos);
        if (slash == std::string::npos) slash = dir.size();
        part = dir.substr(0, slash);
        pos = slash + 1;
        if (part.empty()) continue;
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return errno;
    }
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// ---- reading and writing a root ------------------------------------------------

void hold(Store& s, int fd) {
    if (s.held >= 0) ::close(s.held);
    s.held = fd;
}

void rememberIdentity(Store& s, const struct stat& st) {
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
}

void load(Store& s, int root, const std::string& file) {
    s.file = file;
    s.loaded = true;
    s.exists = false;
    s.readable = true;
    s.readError = 0;
    s.tree.values.clear();
    s.tree.subkeys.clear();
    if (file.empty()) {
        hold(s, -1);
        return;
    }
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        hold(s, -1);
        if (errno != ENOENT) {
            s.readable = false;
            s.readError = errno;
        }
        return;
    }
    struct stat st{};
    std::string bytes;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        rememberIdentity(s, st);
        char buf[65536];
        while (true) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || bytes.size() + std::size_t(n) > reg::kMaxFileBytes) {
                ok = false;
                break;
            }
            if (n == 0) break;
            bytes.append(buf, std::size_t(n));
        }
    }
    hold(s, fd);
    if (!ok) {
        s.readable = false;
        s.readError = EIO;
        return;
    }
    reg::parseRegText(bytes, kRootNames[root], s.tree);
}

bool changedOnDisk(const Store& s) {
    struct stat st{};
    if (::stat(s.file.c_str(), &st) != 0) return s.exists || errno != ENOENT;
    return !s.exists || st.st_dev != s.dev || st.st_ino != s.ino || st.st_size != s.size ||
           st.st_mtim.tv_sec != s.mtime.tv_sec || st.st_mtim.tv_nsec != s.mtime.tv_nsec;
}

// The root's tree as the file holds it now; NULL with *error set when the
// file cannot be read.
reg::Key* current(int root, long* error) {
    Store& s = state().stores[root];
    std::string file = rootFile(root);
    if (!s.loaded || s.file != file || (!file.empty() && changedOnDisk(s))) load(s, root, file);
    if (!s.readable) {
        *error = ERROR_CANTREAD;
        return nullptr;
    }
    return &s.tree;
}

long save(Store& s, int root) {
    std::string text = reg::writeRegText(s.tree, kRootNames[root]);
    std::string tmp = s.file + ".XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return errnoResult(errno);
    int err = 0;
    ::fchmod(fd, root == kCurrentUser ? 0600 : 0644);
    std::size_t done = 0;
    while (!err && done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) err = n < 0 ? errno : EIO;
        else done += std::size_t(n);
    }
    struct stat st{};
    if (!err && ::fdatasync(fd) != 0) err = errno;
    if (!err && ::fstat(fd, &st) != 0) err = errno;
    if (!err && ::rename(tmp.c_str(), s.file.c_str()) != 0) err = errno;
    if (err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        s.loaded = false;  // the tree holds a change the file does not
        return errnoResult(err);
    }
    hold(s, fd);
    rememberIdentity(s, st);
    return ERROR_SUCCESS;
}

// Read-modify-write of a root under its lock file. fn(tree, changed)
// returns a result; the file is written only when it succeeded and set
// changed.
template <class Fn>
long mutate(int root, Fn fn) {
    Store& s = state().stores[root];
    std::string file = rootFile(root);
    if (file.empty()) return ERROR_CANTWRITE;
    if (int e = makeFolders(file.substr(0, file.rfind('/')))) return errnoResult(e);
    std::string lockName = file + ".lock";
    int lock = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, root == kCurrentUser ? 0600 : 0644);
    if (lock < 0) return errnoResult(errno);
    while (::flock(lock, LOCK_EX) != 0) {
        if (errno != EINTR) {
            int e = errno;
            ::close(lock);
            return errnoResult(e);
        }
    }
    long r;
    load(s, root, file);
    if (!s.readable) {
        r = s.readError == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANTREAD;
    } else {
        bool changed = false;
        try {
            r = fn(s.tree, changed);
        } catch (...) {
            s.loaded = false;
            ::close(lock);
            throw;
        }
        if (r == ERROR_SUCCESS && changed) r = save(s, root);
    }
    ::close(lock);
    return r;
}

// ---- names and handles ---------------------------------------------------------

const RegKeyObject* checkHandle(HKEY key) {
    for (const RegKeyObject& r : g_rootKeys)
        if (key == &r) return key;
    return state().handles.count(key) ? key : nullptr;
}

long splitPath(const char* subKey, std::vector<std::u16string>& levels) {
    levels.clear();
    if (!subKey || !*subKey) return ERROR_SUCCESS;
    std::u16string path = systemCodePage().decode(subKey);
    if (!path.empty() && path.back() == u'\\') path.pop_back();
    std::size_t pos = 0;
    while (true) {
        std::size_t bs = path.find(u'\\', pos);
        std::u16string level = path.substr(pos, bs == std::u16string::npos ? std::u16string::npos : bs - pos);
        if (level.empty()) return ERROR_BAD_PATHNAME;
        if (!reg::validKeyName(level)) return ERROR_INVALID_PARAMETER;
        levels.push_back(std::move(level));
        if (bs == std::u16string::npos) break;
        pos = bs + 1;
    }
    return ERROR_SUCCESS;
}

long valueName(const char* name, std::u16string& out) {
    out.clear();
    if (name) out = systemCodePage().decode(name);
    return reg::validValueName(out) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

reg::Key* walk(reg::Key* k, const std::vector<std::u16string>& levels, std::size_t from = 0,
               std::size_t to = std::size_t(-1)) {
    if (to > levels.size()) to = levels.size();
    for (std::size_t i = from; k && i < to; ++i) k = k->findSubkey(levels[i]);
    return k;
}

HKEY newHandle(int root, std::vector<std::u16string> path, unsigned access) {
    auto* h = new RegKeyObject{false, root, access, std::move(path)};
    try {
        state().handles.insert(h);
    } catch (...) {
        delete h;
        throw;
    }
    return h;
}

// The names of a path as the tree spells them.
std::vector<std::u16string> storedPath(reg::Key* root, const std::vector<std::u16string>& levels) {
    std::vector<std::u16string> out;
    reg::Key* k = root;
    for (const auto& l : levels) {
        k = k->findSubkey(l);
        out.push_back(k->name);
    }
    return out;
}

// String data crosses the interface as code-page text and is stored as UTF-16LE.
bool isStringType(std::uint32_t t) { return t == REG_SZ || t == REG_EXPAND_SZ || t == REG_MULTI_SZ; }

std::vector<std::uint8_t> toStored(std::uint32_t type, const void* data, std::uint32_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (!isStringType(type)) return std::vector<std::uint8_t>(p, p + size);
    std::u16string text = systemCodePage().decode(std::string_view(static_cast<const char*>(data), size));
    std::vector<std::uint8_t> out;
    out.reserve(text.size() * 2);
    for (char16_t c : text) {
        out.push_back(std::uint8_t(c & 0xFF));
        out.push_back(std::uint8_t(c >> 8));
    }
    return out;
}

std::string fromStored(const reg::Value& v) {
    if (!isStringType(v.type)) return std::string(v.data.begin(), v.data.end());
    std::u16string text(v.data.size() / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = char16_t(v.data[i * 2] | (v.data[i * 2 + 1] << 8));
    return systemCodePage().encode(text);
}

long copyOut(const std::string& bytes, void* data, std::uint32_t* size) {
    if (bytes.size() > 0xFFFFFFFFu) return ERROR_INVALID_PARAMETER;
    std::uint32_t need = std::uint32_t(bytes.size());
    if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    if (data) {
        if (*size < need) {
            *size = need;
            return ERROR_MORE_DATA;
        }
        if (need) std::memcpy(data, bytes.data(), need);
    }
    *size = need;
    return ERROR_SUCCESS;
}

long copyName(const std::u16string& name, char* buf, std::uint32_t* len) {
    std::string a = systemCodePage().encode(name);
    if (a.size() + 1 > *len) {
        *len = std::uint32_t(a.size());
        return ERROR_MORE_DATA;
    }
    std::memcpy(buf, a.c_str(), a.size() + 1);
    *len = std::uint32_t(a.size());
    return ERROR_SUCCESS;
}

template <class Fn>
long guarded(Fn fn) {
    try {
        std::lock_guard<std::mutex> lock(state().mutex);
        return fn();
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    } catch (const std::exception&) {
        return ERROR_OUTOFMEMORY;
    }
}

}  // namespace

HKEY const HKEY_CLASSES_ROOT = &g_rootKeys[kClassesRoot];
HKEY const HKEY_CURRENT_USER = &g_rootKeys[kCurrentUser];
HKEY const HKEY_LOCAL_MACHINE = &g_rootKeys[kLocalMachine];

long regOpenKey(HKEY key, const char* subKey, unsigned access, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    return guarded([&]() -> long {
        const RegKeyObject* h = checkHandle(key);
        if (!h) return ERROR_INVALID_HANDLE;
        std::vector<std::u16string> levels;
        if (long r = splitPath(subKey, levels)) return r;
        if (h->path.size() + levels.size() > reg::kMaxDepth) return ERROR_INVALID_PARAMETER;
        long err = 0;
        reg::Key* tree = current(h->root, &err);
        if (!tree) return err;
        reg::Key* base = walk(tree, h->path);
        if (!base) return ERROR_KEY_DELETED;
        if (!walk(base, levels)) return ERROR_FILE_NOT_FOUND;
        std::vector<std::u16string> full = storedPath(tree, h->path);
        for (auto& l : storedPath(base, levels)) full.push_back(std::move(l));
        *result = newHandle(h->root, std::move(full), access);
        return ERROR_SUCCESS;
    });
}

long regCreateKey(HKEY key, const char* subKey, unsigned access, HKEY* result, unsigned* disposition) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    return guarded([&]() -> long {
        const RegKeyObject* h = checkHandle(key);
        if (!h) return ERROR_INVALID_HANDLE;
        if (!(h->access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
        std::vector<std::u16string> levels;
        if (long r = splitPath(subKey, levels)) return r;
        if (h->path.size() + levels.size() > reg::kMaxDepth) return ERROR_INVALID_PARAMETER;
        long err = 0;
        reg::Key* tree = current(h->root, &err);
        if (!tree) return err;
        reg::Key* base = walk(tree, h->path);
        if (!base) return ERROR_KEY_DELETED;
        bool createdAny = false;
        if (!walk(base, levels)) {
            long r = mutate(h->root, [&](reg::Key& fresh, bool& changed) -> long {
                reg::Key* k = walk(&fresh, h->path);
                if (!k) return ERROR_KEY_DELETED;
                for (const auto& l : levels) {
                    bool created = false;
                    k = k->subkey(l, &created);
                    createdAny |= created;
                }
                changed = createdAny;
                return ERROR_SUCCESS;
            });
            if (r) return r;
            tree = &state().stores[h->root].tree;
        }
        std::vector<std::u16string> full = storedPath(tree, h->path);
        for (auto& l : storedPath(walk(tree, h->path), levels)) full.push_back(std::move(l));
        *result = newHandle(h->root, std::move(full), access);
        if (disposition) *disposition = createdAny ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    });
}

long regCloseKey(HKEY key) {
    return guarded([&]() -> long {
        for (const RegKeyObject& r : g_rootKeys)
            if (key == &r) return ERROR_SUCCESS;
        if (!state().handles.erase(key)) return ERROR_INVALID_HANDLE;
        delete key;
        return ERROR_SUCCESS;
    });
}

long regQueryValue(HKEY key, const char* name, std::uint32_t* type, void* data, std::uint32_t* size) {
    return guarded([&]() -> long {
        const RegKeyObject* h = checkHandle(key);
        if (!h) return ERROR_INVALID_HANDLE;
        if (!(h->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
        if (data && !size) return ERROR_INVALID_PARAMETER;
        std::u16string n;
        if (long r = valueName(name, n)) return r;
        long err = 0;
        reg::Key* tree = current(h->root, &err);
        if (!tree) return err;
        reg::Key* k = walk(tree, h->path);
        if (!k) return ERROR_KEY_DELETED;
        const reg::Value* v = k->findValue(n);
        if (!v) return ERROR_FILE_NOT_FOUND;
        if (type) *type = v->type;
        return copyOut(fromStored(*v), data, size);
    });
}

long regSetValue(HKEY key, const char* name, std::uint32_t type, const void* data, std::uint32_t size) {
    return guarded([&]() -> long {
        const RegKeyObject* h = checkHandle(key);
        if (!h) return ERROR_INVALID_HANDLE;
        if (!(h->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
        if ((!data && size) || size > reg::kMaxValueBytes) return ERROR_INVALID_PARAMETER;
        std::u16string n;
        if (long r = valueName(name, n)) return r;
        std::vector<std::uint8_t> stored = toStored(type, data, size);
        if (stored.size() > reg::kMaxValueBytes) return ERROR_INVALID_PARAMETER;
        return mutate(h->root, [&](reg::Key& tree, bool& changed) -> long {
            reg::Key* k = walk(&tree, h->path);
            if (!k) return ERROR_KEY_DELETED;
            const reg::Value* old = k->findValue(n);
            if (old && old->type == type && old->data == stored) return ERROR_SUCCESS;
            k->setValue(n, type, std::move(stored));
            changed = true;
            return ERROR_SUCCESS;
        });
    });
}

long regDeleteValue(HKEY key, const char* name) {
    return guarded([&]() -> long {
        const RegKeyObject* h = checkHandle(key);
        if (!h) return ERROR_INVALID_HANDLE;
        if (!(h->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
        std::u16string n;
        if (long r = valueName(name, n)) return r;
        return mutate(h->root, [&](reg::Key& tree, bool& changed) -> long {
            reg::Key* k = walk(&tree, h->path);
            if (!k) return ERROR_KEY_DELETED;
            if (!k->removeValue(n)) return ERROR_FILE_NOT_FOUND;
            changed = true;
            return ERROR_SUCCESS;
        });
    });
}

long regEnumKey(HKEY key, std::uint32_t index, char* name, std::uint32_t* nameLen) {
    return guarded([&]() -> long {
        const RegKeyObject* h = checkHandle(key);
        if (!h) return ERROR_INVALID_HANDLE;
        if (!(h->access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
        if (!name || !nameLen) return ERROR_INVALID_PARAMETER;
        long err = 0;
        reg::Key* tree = current(h->root, &err);
        if (!tree) return err;
        reg::Key* k = walk(tree, h->path);
        if (!k) return ERROR_KEY_DELETED;
        if (index >= k->subkeys.size()) return ERROR_NO_MORE_ITEMS;
        return copyName(k->subkeys[index]->name, name, nameLen);
    });
}

long regEnumValue(HKEY key, std::uint32_t index, char* name, std::uint32_t* nameLen, std::uint32_t* type, void* data,
                  std::uint32_t* size) {
    return guarded([&]() -> long {
        const RegKeyObject* h = checkHandle(key);
        if (!h) return ERROR_INVALID_HANDLE;
        if (!(h->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
        if (!name || !nameLen || (data && !size)) return ERROR_INVALID_PARAMETER;
        long err = 0;
        reg::Key* tree = current(h->root, &err);
        if (!tree) return err;
        reg::Key* k = walk(tree, h->path);
        if (!k) return ERROR_KEY_DELETED;
        if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
        const reg::Value& v = k->values[index];
        if (long r = copyName(v.name, name, nameLen)) return r;
        if (type) *type = v.type;
        return copyOut(fromStored(v), data, size);
    });
}

long regQueryInfoKey(HKEY key, std::uint32_t* subKeys, std::uint32_t* maxSubKeyLen, std::uint32_t* values,
                     std::uint32_t* maxValueNameLen, std::uint32_t* maxValueLen) {
    return guarded([&]() -> long {
        const RegKeyObject* h = checkHandle(key);
        if (!h) return ERROR_INVALID_HANDLE;
        if (!(h->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
        long err = 0;
        reg::Key* tree = current(h->root, &err);
        if (!tree) return err;
        reg::Key* k = walk(tree, h->path);
        if (!k) return ERROR_KEY_DELETED;
        std::size_t maxKey = 0, maxName = 0, maxData = 0;
        for (const auto& s : k->subkeys) maxKey = std::max(maxKey, systemCodePage().encode(s->name).size());
        for (const auto& v : k->values) {
            maxName = std::max(maxName, systemCodePage().encode(v.name).size());
            maxData = std::max(maxData, fromStored(v).size());
        }
        if (subKeys) *subKeys = std::uint32_t(k->subkeys.size());
        if (maxSubKeyLen) *maxSubKeyLen = std::uint32_t(maxKey);
        if (values) *values = std::uint32_t(k->values.size());
        if (maxValueNameLen) *maxValueNameLen = std::uint32_t(maxName);
        if (maxValueLen) *maxValueLen = std::uint32_t(maxData);
        return ERROR_SUCCESS;
    });
}

long regDeleteKey(HKEY key, const char* subKey) {
    return guarded([&]() -> long {
        const RegKeyObject* h = checkHandle(key);
        if (!h) return ERROR_INVALID_HANDLE;
        std::vector<std::u16string> levels;
        if (long r = splitPath(subKey, levels)) return r;
        if (levels.empty()) return ERROR_INVALID_PARAMETER;
        return mutate(h->root, [&](reg::Key& tree, bool& changed) -> long {
            reg::Key* base = walk(&tree, h->path);
            if (!base) return ERROR_KEY_DELETED;
            reg::Key* parent = walk(base, levels, 0, levels.size() - 1);
            reg::Key* target = parent ? parent->findSubkey(levels.back()) : nullptr;
            if (!target) return ERROR_FILE_NOT_FOUND;
            if (!target->subkeys.empty()) return ERROR_KEY_HAS_CHILDREN;
            parent->removeSubkey(levels.back());
            changed = true;
            return ERROR_SUCCESS;
        });
    });
}

long regDeleteTree(HKEY key, const char* subKey) {
    return guarded([&]() -> long {
        const RegKeyObject* h = checkHandle(key);
        if (!h) return ERROR_INVALID_HANDLE;
        std::vector<std::u16string> levels;
        if (long r = splitPath(subKey, levels)) return r;
        if (levels.empty()) return ERROR_INVALID_PARAMETER;
        return mutate(h->root, [&](reg::Key& tree, bool& changed) -> long {
            reg::Key* base = walk(&tree, h->path);
            if (!base) return ERROR_KEY_DELETED;
            reg::Key* parent = walk(base, levels, 0, levels.size() - 1);
            if (!parent || !parent->findSubkey(levels.back())) return ERROR_FILE_NOT_FOUND;
            parent->removeSubkey(levels.back());
            changed = true;
            return ERROR_SUCCESS;
        });
    });
}

long regOpenKeyUserFirst(const char* subKey, const char* requiredValue, unsigned access, HKEY* result, HKEY* root) {
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (root) *root = nullptr;
    long r = ERROR_FILE_NOT_FOUND;
    for (HKEY top : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        HKEY k = nullptr;
        r = regOpenKey(top, subKey, requiredValue ? (access | KEY_QUERY_VALUE) : access, &k);
        if (r) continue;
        if (requiredValue) {
            std::uint32_t size = 0;
            r = regQueryValue(k, requiredValue, nullptr, nullptr, &size);
            if (r) {
                regCloseKey(k);
                continue;
            }
        }
        *result = k;
        if (root) *root = top;
        return ERROR_SUCCESS;
    }
    return r;
}

std::string regRootFile(HKEY root) {
    for (int i = 0; i < kRootCount; ++i)
        if (root == &g_rootKeys[i]) return rootFile(i);
    return {};
}

}  // namespace qvr
