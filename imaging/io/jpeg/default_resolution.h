#pragma once
// The resolution the JPEG codec gives a picture whose file states none, and
// writes when the parameters hold none. It is the screen's logical
// resolution, which the view unit reads when it starts; until that unit is
// linked below the codecs, the platform's usual 96 dpi stands here, in this
// one place.

namespace snaphook::jpeg {

inline int ScreenDpiX() { return 96; }
inline int ScreenDpiY() { return 96; }

}  // namespace snaphook::jpeg
