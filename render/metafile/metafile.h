// CRQcMETA: a vector picture in one of the two Windows metafile formats,
// played onto a device into a destination rectangle.
//
// A Windows Metafile (the picture of the clipboard format CF_METAFILEPICT,
// with or without the 22-byte "placeable" file header) and an Enhanced
// Metafile (CF_ENHMETAFILE) are lists of records, each one call of the
// drawing interface. Playing a picture carries the calls out on a CDC:
// the picture's own coordinate system (mapping mode, window and viewport,
// and in an enhanced metafile the world transform) is composed with the
// mapping of the picture's frame onto the destination rectangle, so that
// the device receives device coordinates only.
//
// Where the frame comes from:
//   - an enhanced metafile: the header's frame (0.01 mm) on the reference
//     device of the header (pixels and millimetres);
//   - a Windows metafile: the placeable header's box when there is one,
//     else the window (origin and extent) that the records set; the window
//     always maps onto the whole destination rectangle (anisotropic), as a
//     metafile picture is played. Viewport records of a Windows metafile
//     are therefore left out.
//
// The bytes are outside data. Every record is checked against the bytes
// there before it is read: a record that does not fit ends the picture, a
// record whose counts or offsets do not fit its own size is skipped, as are
// records the player does not know. The object table is bounded (the
// header's count, at most kMaxObjects), saved states at most kMaxSaveDepth
// deep. Before anything is drawn the whole picture is run once without the
// device: when a coordinate, a transform or an extent would leave the
// device's range, nothing is drawn and Play returns 1.
//
// Everything drawn is clipped to the destination rectangle; the device's
// state (objects, colours, modes and clipping) is as before afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gdi/device.h"
#include "platform/types/win_types.h"

class CRQcMETA {
public:
    enum Kind : int { kNone = 0, kWindows = 1, kEnhanced = 2 };
    static constexpr int kMaxObjects = 16384;
    static constexpr int kMaxSaveDepth = 256;

    CRQcMETA() = default;

    // A Windows metafile (a placeable file or the bare metafile of a
    // CF_METAFILEPICT picture). false, and nothing loaded, when the header
    // is not one.
    bool LoadWindows(const unsigned char* bytes, std::size_t size);
    // An enhanced metafile. false when the header is not one or its frame
    // or reference device is empty or out of range.
    bool LoadEnhanced(const unsigned char* bytes, std::size_t size);
    // Either kind, by its first bytes.
    bool Load(const unsigned char* bytes, std::size_t size);

    Kind GetKind() const { return m_kind; }
    // The picture's size in 0.01 mm: an enhanced metafile's frame, a
    // placeable file's box at its units per inch; 0 x 0 when unknown.
    SIZE GetExtent() const { return m_extent; }

    // Plays the picture stretched into dest (device pixels, any order of
    // the edges). 0 drawn; 1 nothing drawn (nothing loaded, an empty
    // destination, or a picture that would overflow the device's range).
    int Play(CDC* dc, const RECT& dest) const;
    // The number of records the last Play dispatched (for measurements).
    std::size_t GetPlayedRecords() const { return m_played; }

private:
    Kind m_kind = kNone;
    std::vector<unsigned char> m_bytes;
    std::size_t m_start = 0;  // of the metafile header within m_bytes
    SIZE m_extent{};
    RECT m_box{};  // placeable box (logical units) or enhanced frame
    bool m_hasBox = false;
    mutable std::size_t m_played = 0;
};
