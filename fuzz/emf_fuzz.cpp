// Fuzz target: CRQcMETA on arbitrary bytes as an enhanced metafile.
// A picture that loads is played into a small image device and onto a
// recording device, so that every record is dispatched and drawn; the
// sanitizers catch any read outside the input.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <QImage>

#include "platform/gdi/qpainter_device.h"
#include "platform/gdi/recording_device.h"
#include "render/metafile/metafile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CRQcMETA meta;
    if (!meta.LoadEnhanced(data, size))
        return 0;
    static QImage image(32, 24, QImage::Format_RGB32);
    image.fill(0xFFFFFF);
    {
        std::unique_ptr<CDC> device = qvr::gdi::CreateImageDevice(&image);
        meta.Play(device.get(), RECT{0, 0, 32, 24});
    }
    qvr::gdi::RecordingDevice recording;
    meta.Play(&recording, RECT{-5, 3, 40, 60});
    return 0;
}
