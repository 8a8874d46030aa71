// Compound files over libgsf's MS-OLE reader and writer.
#include "platform/compound/compound_file.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-output.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports AddressSanitizer through __has_feature, GCC through the macro tested below. Should
// both tests hold, the second definition is identical and therefore legal.
#define QVR_HAVE_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QVR_HAVE_LSAN 1
#endif
#if defined(QVR_HAVE_LSAN)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/fs/file_open.h"
#include "platform/text/codepage.h"
#include "platform/text/u16string.h"

namespace qvr::compound {
namespace {

// The longest name an entry may have, in UTF-16 units.
constexpr std::size_t kMaxName = 31;
// Bytes read from a stream at a time.
constexpr std::size_t kChunk = 64 * 1024;

// Discards a log message; initLibrary installs it as the handler of libgsf's log domains.
void ignoreLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// libgsf is set up once per process; its warnings about damaged files are
// not shown (a damaged file is reported by the caller instead).
void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        // G_LOG_LEVEL_ERROR is left out of the mask, so messages of that level still reach GLib's
        // default handling, which aborts.
        const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE |
                                                        G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG);
        // GLib looks handlers up by the exact domain string, so each domain needs its own
        // registration.
        for (const char* domain : {"libgsf", "libgsf:msole", "libgsf:utils"})
            g_log_set_handler(domain, levels, ignoreLog, nullptr);
    });
}

// libgsf's reader drops the directory entries of some damaged files
// without freeing them (a few bytes per entry, inside gsf_infile_msole_new,
// out of the caller's reach). Under the leak checker they are not counted,
// so that a check finds the leaks of this program's own code.
class LibraryLeaksIgnored {
public:
#if defined(QVR_HAVE_LSAN)
    // The constructor and destructor must stay paired, because the leak checker counts disables
    // against enables. Code that should be leak-checked must not run while an instance lives.
    LibraryLeaksIgnored() { __lsan_disable(); }
    ~LibraryLeaksIgnored() { __lsan_enable(); }
#else
    LibraryLeaksIgnored() = default;
#endif
    // A copy would run the enabling destructor twice for a single disable.
    LibraryLeaksIgnored(const LibraryLeaksIgnored&) = delete;
    LibraryLeaksIgnored& operator=(const LibraryLeaksIgnored&) = delete;
};

// Deleter for GObject pointers: it drops one reference instead of deleting, so an object that
// libgsf itself still references lives on.
struct Unref {
    void operator()(gpointer object) const
    {
        if (object != nullptr)
            g_object_unref(object);
    }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

// Always returns false, so a caller can store the reason and leave in one statement. A null error
// drops the text.
bool failWith(std::string* error, std::string text)
{
    if (error != nullptr)
        *error = std::move(text);
    return false;
}

// Takes ownership of err. The message is copied before the GError is freed, and the fallback
// serves when there is no error object or it has no message.
std::string takeError(GError* err, const char* fallback)
{
    std::string text = err != nullptr && err->message != nullptr ? err->message : fallback;
    if (err != nullptr)
        g_error_free(err);
    return text;
}

// Copies a libgsf storage tree into Entry values, depth first. One budget is shared by the streams
// of the whole tree, so a reader serves a single file.
class TreeReader {
public:
    explicit TreeReader(std::size_t budget) : m_budget(budget) {}

    // Appends the children of storage to out in the file's order and recurses into nested
    // storages. On failure out may hold part of the tree; openBytes clears it.
    bool readStorage(GsfInfile* storage, std::vector<Entry>& out, int depth, std::string* error)
    {
        const int count = gsf_infile_num_children(storage);
        if (count < 0)
            return failWith(error, "a storage that cannot be listed");
        for (int i = 0; i < count; ++i) {
            const char* name = gsf_infile_name_by_index(storage, i);
            Ref<GsfInput> child(gsf_infile_child_by_index(storage, i));
            if (name == nullptr || *name == 0 || child == nullptr)
                return failWith(error, "an entry that cannot be read");
            Entry entry;
            entry.name = utf8ToUtf16(name);
            // The child count tells the two kinds apart: zero or more means a storage, so an empty
            // storage stays one, while -1 leads to the stream branch.
            const int grandChildren =
                GSF_IS_INFILE(child.get()) ? gsf_infile_num_children(GSF_INFILE(child.get())) : -1;
            if (grandChildren >= 0) {
                // The root's children are examined at depth 0, so storages are accepted at depths
                // 0 to 31, which is 32 levels below the root. The same trees pass checkNames, and
                // the limit bounds the recursion.
                if (depth >= kMaxDepth)
                    return failWith(error, "storages nested too deeply");
                entry.storage = true;
                if (GSF_IS_INFILE_MSOLE(child.get()))
                    gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(child.get()), entry.classId.data());
                if (!readStorage(GSF_INFILE(child.get()), entry.children, depth + 1, error))
                    return false;
            } else if (!readStream(child.get(), entry.data, error)) {
                return false;
            }
            out.push_back(std::move(entry));
        }
        return true;
    }

private:
    bool readStream(GsfInput* stream, std::vector<unsigned char>& data, std::string* error)
    {
        const gsf_off_t size = gsf_input_size(stream);
        if (size < 0)
            return failWith(error, "a stream of unknown size");
        // Streams of a sound file never hold more bytes together than the
        // file: more means blocks shared between streams.
        if (static_cast<std::uint64_t>(size) > m_budget)
            return failWith(error, "stream data larger than the file");
        m_budget -= static_cast<std::size_t>(size);
        data.resize(static_cast<std::size_t>(size));
        // Reads in pieces of at most kChunk: 150,000 bytes take reads of 65,536, 65,536 and
        // 18,928. An empty stream skips the loop.
        for (std::size_t done = 0; done < data.size();) {
            const std::size_t n = std::min(kChunk, data.size() - done);
            if (gsf_input_read(stream, n, data.data() + done) == nullptr)
                return failWith(error, "a stream that ends early");
            done += n;
        }
        return true;
    }

    std::size_t m_budget;
};

// Validates the whole tree before writeBytes creates any output, recursing with the depth that
// readStorage also counts.
bool checkNames(const std::vector<Entry>& list, int depth, std::string* error)
{
    if (depth > kMaxDepth)
        return failWith(error, "storages nested too deeply");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Entry& e = list[i];
        // An embedded NUL has to be refused because writeStorage passes names as C strings, which
        // would cut the name short there.
        if (e.name.empty() || e.name.size() > kMaxName || e.name.find(u'\0') != std::u16string::npos)
            return failWith(error, "an entry name that a compound file cannot hold");
        // Compares each name with the earlier ones only, which covers every pair once. "Data"
        // followed by "DATA" is refused, since a lookup without case could never reach the second.
        for (std::size_t j = 0; j < i; ++j) {
            if (CompoundFile::sameName(list[j].name, e.name))
                return failWith(error, "two entries of one storage with the same name");
        }
        if (e.storage && !checkNames(e.children, depth + 1, error))
            return false;
    }
    return true;
}

bool closeOutput(GsfOutput* out)
{
    return gsf_output_close(out) != FALSE;
}

// Writes the entries in list order, recursing into storages. It relies on checkNames having passed
// the tree, as it tests neither names nor depth itself.
bool writeStorage(GsfOutfile* storage, const std::vector<Entry>& list, std::string* error)
{
    for (const Entry& e : list) {
        const std::string name = utf16ToUtf8(e.name);
        Ref<GsfOutput> child(gsf_outfile_new_child(storage, name.c_str(), e.storage ? TRUE : FALSE));
        if (child == nullptr)
            return failWith(error, "an entry cannot be made");
        bool ok = true;
        if (e.storage) {
            ok = GSF_IS_OUTFILE_MSOLE(child.get()) &&
                 gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(child.get()), e.classId.data()) &&
                 writeStorage(GSF_OUTFILE(child.get()), e.children, error);
        } else {
            for (std::size_t done = 0; ok && done < e.data.size();) {
                const std::size_t n = std::min(kChunk, e.data.size() - done);
                ok = gsf_output_write(child.get(), n, e.data.data() + done) != FALSE;
                done += n;
            }
        }
        // The close comes first in the expression so that it also runs after a failed write. A
        // child must be closed before its parent storage is.
        ok = closeOutput(child.get()) && ok;
        // Keeps a reason already set by a nested call, so the innermost one survives. This needs
        // error to be empty on entry, which is why writeBytes passes a fresh string.
        if (!ok)
            return error != nullptr && !error->empty() ? false : failWith(error, "an entry cannot be written");
    }
    return true;
}

}  // namespace

bool CompoundFile::sameName(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    // Compares unit by unit after folding, so names of different length never match.
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (u16upper(a[i]) != u16upper(b[i]))
            return false;
    }
    return true;
}

// Returns the first match as a pointer into list, valid only until the list is changed or
// destroyed.
const Entry* CompoundFile::findIn(const std::vector<Entry>& list, std::u16string_view name)
{
    for (const Entry& e : list) {
        if (sameName(e.name, name))
            return &e;
    }
    return nullptr;
}

const Entry* CompoundFile::findStream(std::u16string_view name) const
{
    for (const Entry& e : entries) {
        // Storages are skipped rather than ending the search, so a stream is found even behind a
        // storage of the same name.
        if (!e.storage && sameName(e.name, name))
            return &e;
    }
    return nullptr;
}

bool CompoundFile::openBytes(const void* data, std::size_t size, std::string* error)
{
    classId = ClassId{};
    entries.clear();
    if (data == nullptr && size != 0)
        return failWith(error, "no data");
    initLibrary();
    static const unsigned char kNothing = 0;
    // FALSE means libgsf neither copies nor frees the buffer, so data must stay valid until this
    // function returns. For an empty input kNothing supplies a non-null pointer.
    Ref<GsfInput> input(gsf_input_memory_new(size != 0 ? static_cast<const guint8*>(data) : &kNothing,
                                             static_cast<gsf_off_t>(size), FALSE));
    if (input == nullptr)
        return failWith(error, "no memory");
    GError* err = nullptr;
    Ref<GsfInfile> root;
    {
        [[maybe_unused]] const LibraryLeaksIgnored ignored;
        root.reset(gsf_infile_msole_new(input.get(), &err));
    }
    if (root == nullptr)
        return failWith(error, takeError(err, "not a compound file"));
    // Frees an error object that was set although the open succeeded.
    if (err != nullptr)
        g_error_free(err);
    gsf_infile_msole_get_class_id(GSF_INFILE_MSOLE(root.get()), classId.data());
    // The file's own size is the budget for all its stream data.
    TreeReader reader(size);
    if (!reader.readStorage(root.get(), entries, 0, error)) {
        classId = ClassId{};
        entries.clear();
        return false;
    }
    return true;
}

bool CompoundFile::openFile(const char* ansiPath, std::string* error)
{
    classId = ClassId{};
    entries.clear();
    if (ansiPath == nullptr || *ansiPath == 0)
        return failWith(error, "no file name");
    std::FILE* f = openFileAnsi(ansiPath, "rb", kOpenRegularOnly);
    if (f == nullptr)
        return failWith(error, std::strerror(errno));
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    // fread returns 0 both at the end of the file and on an error. Only ferror tells them apart,
    // and it must be asked before fclose.
    const bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError)
        return failWith(error, "the file cannot be read");
    return openBytes(bytes.data(), bytes.size(), error);
}

bool CompoundFile::writeBytes(std::vector<unsigned char>& out, std::string* error) const
{
    out.clear();
    if (!checkNames(entries, 0, error))
        return false;
    initLibrary();
    Ref<GsfOutput> sink(gsf_output_memory_new());
    if (sink == nullptr)
        return failWith(error, "no memory");
    Ref<GsfOutfile> root(gsf_outfile_msole_new(sink.get()));
    if (root == nullptr)
        return failWith(error, "no memory");
    // Collects the reason separately, so that text left in the caller's string by an earlier call
    // is not taken for this one's.
    std::string why;
    bool ok = gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(root.get()), classId.data()) &&
              writeStorage(root.get(), entries, &why);
    // Closing the compound file closes its sink too.
    ok = closeOutput(GSF_OUTPUT(root.get())) && ok;
    // The root is released before the sink is examined; the sink's own reference keeps the written
    // bytes alive until they are copied into out.
    root.reset();
    if (!gsf_output_is_closed(sink.get()))
        ok = closeOutput(sink.get()) && ok;
    if (!ok)
        return failWith(error, why.empty() ? "the compound file cannot be written" : why);
    const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink.get()));
    const gsf_off_t size = gsf_output_size(sink.get());
    if (size < 0 || (bytes == nullptr && size > 0))
        return failWith(error, "the compound file cannot be written");
    out.assign(bytes, bytes + size);
    return true;
}

bool CompoundFile::writeFile(const char* ansiPath, std::string* error) const
{
    if (ansiPath == nullptr || *ansiPath == 0)
        return failWith(error, "no file name");
    std::vector<unsigned char> bytes;
    // The complete image is built in memory first, so a tree that cannot be written fails before
    // the target's folder is touched.
    if (!writeBytes(bytes, error))
        return false;
    initLibrary();
    const std::string osPath = osPathFromAnsi(ansiPath);
    GError* err = nullptr;
    // The stdio sink writes a new file beside the target and renames it
    // over the target when closed without an error.
    Ref<GsfOutput> out(gsf_output_stdio_new(osPath.c_str(), &err));
    if (out == nullptr)
        return failWith(error, takeError(err, "the file cannot be created"));
    if (err != nullptr)
        g_error_free(err);
    bool ok = bytes.empty() || gsf_output_write(out.get(), bytes.size(), bytes.data()) != FALSE;
    // Marks the sink as failed before it is closed, so that the close drops the new file instead
    // of renaming it over the target.
    if (!ok)
        gsf_output_set_error(out.get(), 0, "write failed");
    ok = closeOutput(out.get()) && ok;
    return ok ? true : failWith(error, "the file cannot be written");
}

}  // namespace qvr::compound
