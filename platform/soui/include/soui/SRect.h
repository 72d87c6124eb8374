// Rectangles and points in the coordinates of a host window.
#pragma once

#include <winuser.h>

namespace SOUI {

struct CPoint : POINT {
  CPoint(LONG px = 0, LONG py = 0) : POINT{px, py} {}
  CPoint(const POINT& p) : POINT(p) {}
};

struct CSize : SIZE {
  CSize(LONG w = 0, LONG h = 0) : SIZE{w, h} {}
};

// Edges are half-open: right and bottom lie outside, so CRect(0,0,10,10) is 10 wide and PtInRect
// of (10,5) is false.
struct CRect : RECT {
  CRect(LONG l = 0, LONG t = 0, LONG r = 0, LONG b = 0) : RECT{l, t, r, b} {}
  CRect(const RECT& r) : RECT(r) {}
  LONG Width() const { return right - left; }
  LONG Height() const { return bottom - top; }
  // An inverted rectangle, with right below left or bottom above top, also counts as empty, though
  // Width or Height is then negative.
  bool IsRectEmpty() const { return right <= left || bottom <= top; }
  bool PtInRect(const POINT& p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  // The division truncates: CRect(0,0,5,5) centres on (2,2).
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
  CPoint BottomLeft() const { return CPoint(left, bottom); }
  void OffsetRect(LONG dx, LONG dy) { left += dx, right += dx, top += dy, bottom += dy; }
  // Deflating past the opposite edge inverts the rectangle, which IsRectEmpty then reports.
  void DeflateRect(LONG l, LONG t, LONG r, LONG b) { left += l, top += t, right -= r, bottom -= b; }
  bool operator==(const CRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

}  // namespace SOUI
