/* The QOI decoder of Debian's libqoi-dev, which ships only this single header. */
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>
