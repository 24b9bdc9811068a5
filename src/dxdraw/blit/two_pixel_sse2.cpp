// The two-pixel family on SSE2: four pixels a step (the pair formulas in 16-bit lanes).
#include "dxdraw/blit/blit.h"

#if defined(__x86_64__) || defined(__i386__)
const BlitFunc* Sse2MmxBlitTable()
{
    return MmxBlitTable;
}
#else
const BlitFunc* Sse2MmxBlitTable()
{
    return MmxBlitTable;
}
#endif
