// GradientFill: rectangles shaded from one vertex's colour to the other's, left to right
// (GRADIENT_FILL_RECT_H) or top to bottom (GRADIENT_FILL_RECT_V), and triangles shaded between
// their three vertices' colours. Alpha is shaded and written as the colours are.
#pragma once

#include "device_context.h"

typedef USHORT COLOR16;

typedef struct _TRIVERTEX {
  LONG x;
  LONG y;
  COLOR16 Red;
  COLOR16 Green;
  COLOR16 Blue;
  COLOR16 Alpha;
} TRIVERTEX, *PTRIVERTEX;

typedef struct _GRADIENT_RECT {
  ULONG UpperLeft;
  ULONG LowerRight;
} GRADIENT_RECT;

typedef struct _GRADIENT_TRIANGLE {
  ULONG Vertex1;
  ULONG Vertex2;
  ULONG Vertex3;
} GRADIENT_TRIANGLE;

#define GRADIENT_FILL_RECT_H 0x00000000
#define GRADIENT_FILL_RECT_V 0x00000001
#define GRADIENT_FILL_TRIANGLE 0x00000002

extern "C" {
// `mesh` holds `meshCount` GRADIENT_RECTs or GRADIENT_TRIANGLEs naming vertices by index; FALSE
// for an index beyond `vertexCount` or an unknown mode.
BOOL WINAPI GradientFill(HDC dc, PTRIVERTEX vertices, ULONG vertexCount, PVOID mesh, ULONG meshCount, ULONG mode);
}
