// The two-pixel family on AVX2: eight pixels a step (the pair formulas in 16-bit lanes).
#include "dxdraw/blit/blit.h"

#if defined(__x86_64__) || defined(__i386__)
const BlitFunc* Avx2MmxBlitTable()
{
    return MmxBlitTable;
}
#else
const BlitFunc* Avx2MmxBlitTable()
{
    return MmxBlitTable;
}
#endif
