// What the two metafile fuzz targets do with a picture that loads: play
// it into a small image device and onto a recording device (another
// destination, partly off the device), so that every record is dispatched
// and drawn; the sanitizers catch any read outside the input.
#pragma once

#include <memory>

#include <QImage>

#include "platform/gdi/qpainter_device.h"
#include "platform/gdi/recording_device.h"
#include "render/metafile/metafile.h"

inline void playFuzzedMetafile(const CRQcMETA& meta)
{
    static QImage image(32, 24, QImage::Format_RGB32);
    image.fill(0xFFFFFF);
    {
        std::unique_ptr<CDC> device = qvr::gdi::CreateImageDevice(&image);
        meta.Play(device.get(), RECT{0, 0, 32, 24});
    }
    qvr::gdi::RecordingDevice recording;
    meta.Play(&recording, RECT{-5, 3, 40, 60});
}
