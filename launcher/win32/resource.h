// Resource identifiers of tarsel.exe, shared by tarsel.rc and the code.
#pragma once

#define kIcon 1
#define kPicture 101
#define kPicture2x 102
#define kPlainPicture 103
#define kPlainPicture2x 104
#define kCloseGlyph 105
