#pragma once
// The dialog's image list: two 32 x 32 pictures drawn in code, a closed photo
// album (index 0, every album node) and an open one with a green glow
// (index 1, the selected node).

#include <QIcon>
#include <QPixmap>

namespace snaphook {

inline constexpr int kAlbumImageSize = 32;

QPixmap ClosedAlbumImage();
QPixmap OpenAlbumImage();
// Closed in the normal mode, open in the selected mode.
QIcon AlbumNodeIcon();

}  // namespace snaphook
