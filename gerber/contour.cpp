// Contour-text input: recognised by its extension; the point reader is not built yet.
#include "gerber/contour.h"

#include <cctype>
#include <cstring>

#include "gerber/blocks.h"

int IsMskFile(const char* path) {
    int msk = 0;
    if (path) {
        const char* slash = std::strrchr(path, '/');
        const char* name = slash ? slash + 1 : path;
        const char* dot = std::strrchr(name, '.');
        if (dot && std::strlen(dot) == 4 && std::tolower(static_cast<unsigned char>(dot[1])) == 'm' &&
            std::tolower(static_cast<unsigned char>(dot[2])) == 's' &&
            std::tolower(static_cast<unsigned char>(dot[3])) == 'k')
            msk = 1;
    }
    g_reader.msk_mode = msk;
    return msk;
}

// Until the contour reader exists a ".msk" file is refused as invalid data,
// never read as Gerber.
int ReadMskHeader() { return 1; }

int ReadMskPoint(int* kind) {
    if (kind) *kind = 0;
    return -1;
}
