/* WENDREL_LAYOUT_PADDING bytes of text (int3 instructions, never run), linked
   first into Wendrel.so so that the unit's code lies that much further on. */
#define WENDREL_TEXT(x) #x
#define WENDREL_SKIP(n) ".pushsection .text\n.skip " WENDREL_TEXT(n) ", 0xcc\n.popsection\n"

__asm__(WENDREL_SKIP(WENDREL_LAYOUT_PADDING));
