// Fuzz target for the stored data of embedded objects: the item archive of
// a report document, the old barcode control's "Contents" stream and a
// cached presentation stream. The same bytes go to each reader.
//
// An archive that loads is written again, and that writes the same bytes
// when it is loaded once more; the barcode scan leaves the file where it
// was; a conversion leaves a barcode item without an object id.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/attr.h"
#include "engine/item_common.h"
#include "engine/ole_item.h"
#include "engine/report.h"
#include "engine/report_codes.h"
#include "fuzz/fuzz_support.h"
#include "platform/fs/framework_file.h"

namespace {

void Require(bool ok, const char* what)
{
    fuzz::Require(ok, "ole_archive", what);
}

class Doc final : public RQrcOleContainer {
public:
    void SetModifiedFlag(bool) override {}
};

qvr::compound::Entry entry(const std::u16string& name, const std::uint8_t* data, std::size_t size)
{
    qvr::compound::Entry e;
    e.name = name;
    e.data.assign(data, data + size);
    return e;
}

// Storages 0 .. 3: the old barcode control with the bytes as "Contents",
// and another object with them as its cached presentation.
qvr::compound::CompoundFile rootOf(const std::uint8_t* data, std::size_t size)
{
    qvr::compound::CompoundFile root;
    for (std::uint32_t n = 0; n < 4; ++n) {
        qvr::compound::Entry s;
        s.name = CRQrcOLE::StorageName(n);
        s.storage = true;
        if (n % 2 == 0) {
            s.classId = CRQrcOLE::kOldBarcodeClass;
            s.children.push_back(entry(u"Contents", data, size));
        } else {
            s.children.push_back(entry(u"\x02OlePres000", data, size));
        }
        root.entries.push_back(std::move(s));
    }
    return root;
}

std::vector<unsigned char> store(const Doc& doc)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    doc.StoreItems(ar);
    ar.Close();
    return std::vector<unsigned char>(file.GetData(), file.GetData() + file.GetSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const qvr::compound::CompoundFile root = rootOf(data, size);

    // The item archive.
    Doc doc;
    bool loaded = false;
    try {
        CMemFile file(data, size);
        CArchive ar(&file, CArchive::load);
        doc.LoadItems(ar, root);
        loaded = true;
    } catch (const CException&) {
        Require(doc.GetItemCount() == 0, "a refused archive left items");
    }
    if (loaded) {
        const std::vector<unsigned char> first = store(doc);
        Doc again;
        CMemFile file(first.data(), first.size());
        CArchive ar(&file, CArchive::load);
        again.LoadItems(ar, root);
        Require(again.GetItemCount() == doc.GetItemCount(), "a written archive reads other items");
        Require(store(again) == first, "a written archive writes other bytes");
    }

    // The barcode scan over the same bytes as the item list.
    CRQrcRPT report;
    report.Init();
    report.SetCAL(RQRC_LIST_REPORTS, new CRQcATTRL);
    CRQcATTRL* reports = nullptr;
    report.GetCAL(RQRC_LIST_REPORTS, &reports);
    CRQcATTR* part = reports->Add();
    part->SetCAL(RQRC_LIST_ITEMS, new CRQcATTRL);
    CRQcATTRL* items = nullptr;
    part->GetCAL(RQRC_LIST_ITEMS, &items);
    for (int id = 0; id < 4; ++id) {
        CRQcATTR* item = items->Add();
        item->SetI(RQRC_ITEM_KIND, RQRC_ITEM_KIND_OLE);
        item->SetI(RQRC_ITEM_OLE_ID, id);
    }
    {
        CMemFile file(data, size);
        CArchive ar(&file, CArchive::load);
        const int result = CRQrcOLE::ChangeBarcodeItem(root, &ar, &report);
        Require(result == 0 || result == 1, "a result other than 0 or 1");
        Require(file.GetPosition() == 0, "the file was left elsewhere");
    }

    // "Contents" straight.
    CRQcATTR item;
    item.SetI(RQRC_ITEM_KIND, RQRC_ITEM_KIND_OLE);
    item.SetI(RQRC_ITEM_OLE_ID, 1);
    if (CRQrcOLE::ConvertBarcodeContents(data, size, &item) == 1)
        Require(rqrc::intOr(&item, RQRC_ITEM_KIND, 0) == RQRC_ITEM_KIND_BARCODE &&
                    item.Search(RQRC_ITEM_OLE_ID) == nullptr,
                "a converted item is no barcode item");
    else
        Require(rqrc::intOr(&item, RQRC_ITEM_OLE_ID, 0) == 1, "a refused stream changed the item");
    return 0;
}
