// Embedded OLE objects of a report document.
//
// CRQrcOLE stands in for the framework's OLE client item. There is no OLE
// server on this system: an item is what the report file holds of it, its
// entry in the document's item archive and its "Embedding N" storage,
// which is kept as opaque bytes and written back unchanged. In the loaded
// state an item draws the presentation picture cached in its storage: the
// first content presentation that is a DIB, a Windows metafile or an
// enhanced metafile this system can draw. A host
// that runs the object may attach the object's automation interface; the
// "Value", "QvrOleData" and barcode properties are then read and written
// through it, and without one they answer as for an object that lacks
// them.
//
// RQrcOleContainer is the framework document's part for its client items:
// the list of items, the views told of changes, and the item archive: a
// 32-bit count, then for every item its class tag (the first one new:
// 0xFFFF, a 16-bit schema, a 16-bit name length and the name "CRQrcOLE";
// later ones 0x8000 | the class's index) and the item's data: the 32-bit
// mark 256, the 32-bit item number n of its storage "Embedding n", three
// values kept as they are (32, 16 and 32 bits) and the 32-bit item id.
// Integers are little-endian. The archive is outside data: every read is
// checked, and a damaged archive is refused as a whole.
//
// View hints: 24 the object changed (or became active with its user
// interface), 0 saved or opened, 2 closed, 16 its user interface went
// away.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/dispatch.h"
#include "platform/compound/compound_file.h"
#include "platform/types/win_types.h"
#include "render/metafile/metafile.h"

class CArchive;
class CRQcATTR;
class CRQcDC;
class CRQcVAR;
class CRQrcOLE;
class CRQrcRPT;

// A view of the document: told of changes, and the device that item
// positions are measured in.
class RQrcOleView {
public:
    virtual void OnUpdate(CRQrcOLE* sender, long hint) = 0;
    // Pixels per inch of the view's client device.
    virtual int GetLogPixelsX() const = 0;
    virtual int GetLogPixelsY() const = 0;

protected:
    ~RQrcOleView() = default;
};

// The client items of a document and its views.
class RQrcOleContainer {
public:
    // The name of the item archive stream in the document's root storage.
    static constexpr const char16_t* kArchiveStream = u"Contents";

    RQrcOleContainer() = default;
    RQrcOleContainer(const RQrcOleContainer&) = delete;
    RQrcOleContainer& operator=(const RQrcOleContainer&) = delete;

    int GetItemCount() const { return static_cast<int>(m_oleItems.size()); }
    // Item i, or NULL.
    CRQrcOLE* GetItem(int i) const;
    // Removes one item and destroys it; its storage is left out of the next
    // save. DeleteItems forgets every item (a document being closed).
    void DeleteItem(CRQrcOLE* item);
    void DeleteItems();
    // True once an item was removed: the archive is then written anew.
    bool ItemsChanged() const { return m_itemsChanged; }

    void AddView(RQrcOleView* view);
    void RemoveView(RQrcOleView* view);
    const std::vector<RQrcOleView*>& GetViews() const { return m_views; }
    // Every view's OnUpdate with the hint.
    void UpdateAllViews(CRQrcOLE* sender, long hint);

    // Reads the item list of a loading archive, each item bound to its
    // storage in root. Throws CArchiveException (the items read so far
    // are dropped) when the archive is damaged.
    void LoadItems(CArchive& ar, const qvr::compound::CompoundFile& root);
    // Writes the item list into a storing archive.
    void StoreItems(CArchive& ar) const;
    // Whether a root entry belongs to an item removed since loading.
    bool IsDeletedStorage(const qvr::compound::Entry& entry) const;

    virtual void SetModifiedFlag(bool modified = true) = 0;

protected:
    ~RQrcOleContainer();

private:
    std::vector<std::unique_ptr<CRQrcOLE>> m_oleItems;
    std::vector<RQrcOleView*> m_views;
    std::vector<std::uint32_t> m_deleted;  // item numbers of removed items
    std::uint16_t m_schema = 0;            // of the class tag, as read
    bool m_itemsChanged = false;
};

class CRQrcOLE {
public:
    // The states of a client item.
    enum ItemState : int { emptyState = 0, loadedState = 1, openState = 2, activeState = 3, activeUIState = 4 };
    // The notifications of OnChange.
    enum Notification : int {
        OLE_CHANGED = 0,
        OLE_SAVED = 1,
        OLE_CLOSED = 2,
        OLE_RENAMED = 3,
        OLE_CHANGED_STATE = 4,
        OLE_CHANGED_ASPECT = 5,
    };
    // The class name of the archive's class tag.
    static constexpr const char* kClassName = "CRQrcOLE";
    // The class id of the old barcode control.
    static const qvr::compound::ClassId kOldBarcodeClass;

    // An empty item of the document: id -1, notifications on.
    explicit CRQrcOLE(RQrcOleContainer* document);
    virtual ~CRQrcOLE();
    CRQrcOLE(const CRQrcOLE&) = delete;
    CRQrcOLE& operator=(const CRQrcOLE&) = delete;

    RQrcOleContainer* GetDocument() const { return m_document; }
    RQrcOleView* GetActiveView() const { return m_activeView; }
    void SetItemID(int id) { m_id = id; }
    int GetItemID() const { return m_id; }
    int GetItemState() const { return m_state; }
    // The n of the storage "Embedding n".
    std::uint32_t GetItemNumber() const { return m_number; }
    // The cached extent in 0.01 mm (0 x 0 without a presentation).
    SIZE GetExtent() const { return m_extent; }
    // Whether the cached presentation is a picture this system draws.
    bool HasDrawablePicture() const { return !m_picture.empty() || m_metafile.GetKind() != CRQcMETA::kNone; }

    // Binds the item to its storage (NULL: none, the item stays empty):
    // the state becomes loaded and the cached presentation is read.
    void LoadStorage(const qvr::compound::Entry* storage);
    // The running object's automation interface (empty: not running).
    void AttachObject(qvr::DispatchPtr object) { m_object = std::move(object); }
    const qvr::DispatchPtr& GetObject() const { return m_object; }

    // Draws the item into rect (0.01 mm): 0 drawn; 1 nothing drawn (open
    // elsewhere, empty, active, or no picture this system draws); -1
    // without a device.
    int Draw(CRQcDC* dc, const RECT* rect);

    // Bit 0: the object has "Value"; bit 1: "QvrOleData". 0 without an
    // object.
    int IsInterface();
    // Sets "Value" (code-page text; NULL as empty) with notifications off.
    // 0, or -1 when the object has no such property.
    int SetValue(const char* text);
    // "Value" as code-page text into value; its text, or NULL.
    const char* GetValue(std::string& value);
    // Sets "QvrOleData" to the dispatch object; 0 or -1.
    int SetQvrOleData(qvr::IDispatch* data);
    // "V2Type", "Direction" (0, 1, 2, 3 become 0, 270, 180, 90 degrees),
    // "V2Option" and "Value"; -1 unless all four exist, else 0.
    int GetQvrBarcodeInfo(int& type, int& angle, std::string& option, std::string& value);

    // The item's archive data (after its class tag); a damaged entry
    // throws CArchiveException.
    void Serialize(CArchive& ar);
    void Save(CArchive& ar) { Serialize(ar); }

    // A notification from the object.
    void OnChange(int notification, unsigned long param);
    // The object asks to move: 1 taken.
    int OnChangeItemPosition(const RECT& rect);
    // The cached extent in pixels of the active view: (0, 0, w, h); an
    // empty rectangle without a view.
    void OnGetItemPosition(RECT& rect) const;
    // Activation in place in view: another item of the document active in
    // that view is closed first.
    void OnActivate(RQrcOleView* view);
    void OnDeactivate();
    void OnDeactivateUI(bool undoable);
    // Back to the loaded state (the object has nothing to save here).
    void Close();
    // The object was opened in a window of its own.
    void OnOpen();

    // The name of the storage of item number n: "Embedding n".
    static std::u16string StorageName(std::uint32_t n);

    // The first item of the document with that id, or NULL.
    static CRQrcOLE* SearchItem(RQrcOleContainer* document, int id);
    // By the item node's 0x15012; NULL when it has none.
    static CRQrcOLE* SearchItem(RQrcOleContainer* document, const CRQcATTR* item);
    // Deletes every item that no node of items (item pointers) refers to
    // by 0x15012. 0.
    static int ObjectsCheck(RQrcOleContainer* document, const CRQcVAR& items);
    // Turns the report's items that show an old barcode control into
    // barcode items, from the archive's item list and the storages of
    // root. The archive's file position is left where it was. 1 when the
    // list was read to its end (or is empty), 0 when it is of another class
    // or ends early.
    static int ChangeBarcodeItem(const qvr::compound::CompoundFile& root, CArchive* ar, CRQrcRPT* report);
    // Makes item a barcode item from the old control's "Contents" stream:
    // 1 converted, 0 the stream ends before the required fields (the item
    // is left as it was).
    static int ConvertBarcodeContents(const unsigned char* data, std::size_t size, CRQcATTR* item);

private:
    // Invokes a property of the object: the member's dispid or -1.
    qvr::DISPID memberOf(const char16_t* name) const;
    void readPresentation(const qvr::compound::Entry& storage);

    RQrcOleContainer* m_document;
    RQrcOleView* m_activeView = nullptr;
    int m_id = -1;
    int m_notify = 1;
    int m_state = emptyState;
    std::uint32_t m_number = 0;
    // The values of the item's archive data that this system does not use.
    std::uint32_t m_kept1 = 0;
    std::uint16_t m_kept2 = 0;
    std::uint32_t m_kept3 = 0;
    RECT m_position{};
    SIZE m_extent{};
    // The picture drawn: a BMP file image (from a cached DIB), else a
    // metafile (a Windows or an enhanced one); neither when none.
    std::vector<unsigned char> m_picture;
    CRQcMETA m_metafile;
    qvr::DispatchPtr m_object;
};
