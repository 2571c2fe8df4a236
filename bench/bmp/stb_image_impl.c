// The single-file peer compiled once, apart from our code, with its BMP
// reader only.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#include <stb/stb_image.h>
