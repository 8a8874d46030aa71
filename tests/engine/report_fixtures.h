// Report files in tests. The report text stream of a report file, made from an attribute text in
// the compact form (UTF-8): the tree read, then saved as the report saves
// itself (UTF-16LE, with the image block).
#pragma once

#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <string>
#include <vector>

#include "core/text_stream.h"
#include "engine/report.h"
#include "platform/fs/framework_file.h"
#include "platform/gdi/qpainter_device.h"
#include "platform/text/codepage.h"
#include "render/dc.h"

namespace qvr::testsupport {

inline std::vector<unsigned char> reportTextStream(const std::string& utf8)
{
    CRQrcRPT report;
    report.Init();
    const std::u16string text = qvr::utf8ToUtf16(utf8);
    CRQcFP in;
    EXPECT_EQ(in.OpenStringReadOnly(text.c_str()), 0);
    bool complete = false;
    EXPECT_EQ(report.CRQcATTR::Read(&in, 1, &complete), 0);
    EXPECT_TRUE(complete);
    CMemFile file;
    CRQcFP out;
    EXPECT_EQ(out.AttachCFile(&file, CRQcFP::kWriteUtf16Le), 0);
    EXPECT_EQ(report.Save(&out), 0);
    out.Close();
    return std::vector<unsigned char>(file.GetData(), file.GetData() + file.GetSize());
}

// A drawing context at 254 dpi (one pixel is 0.1 mm) on a white image.
struct ImageDc {
    QImage image;
    std::unique_ptr<CDC> device;
    CRQcDC dc;
    ImageDc(int width, int height, QColor fill = Qt::white) : image(width, height, QImage::Format_RGB32)
    {
        image.fill(fill);
        device = qvr::gdi::CreateImageDevice(&image);
        dc.SpecifyDC(device.get(), 1, 1);
        dc.SetDeviceInfoMM(254, 254);
    }
    // Draws nothing more: the device lets go of the image.
    void finish()
    {
        dc.DeleteDC();
        device.reset();
    }
};

}  // namespace qvr::testsupport
