/*
 * Computes child rectangles from string attributes. Arrange uses a box layout when the parent's
 * layout is hbox or vbox, and otherwise places each child by Absolute. Both resolve sizes through
 * RequestedSize, where -1 means the child's desired size and other negatives mean the available
 * room. Margins come from FourInts over comma-split, trimmed parts. Box places children along its
 * axis in one pass: it shrinks weighted, content-wrapped children when they overflow and shares
 * leftover room by weight.
 */
#include "SLayout.h"

#include <algorithm>
#include <vector>

namespace SOUI {
namespace {

// Always yields at least one part: an empty string gives one empty part, and "a,,b" gives three,
// each trimmed.
std::vector<std::u16string> SplitComma(const std::u16string& text) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(u',', start);
    // comma - start is the part's length, and npos takes the rest of the string.
    parts.push_back(StrTrim(text.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start)));
    if (comma == std::u16string::npos) return parts;
    start = comma + 1;
  }
}

// A leading minus measures from the far edge: "-10" with a right edge of 200 gives 190, and "10"
// with a left edge of 0 gives 10.
LONG Coordinate(const std::u16string& text, LONG origin, LONG farEdge) {
  LONG value = StrToInt(text);
  return !text.empty() && text[0] == u'-' ? farEdge + value : origin + value;
}

// A hidden child still takes room while IsDisplay is true.
bool TakesRoom(SWindow& child) { return child.IsVisible() || child.IsDisplay(); }

}  // namespace

RECT SLayout::FourInts(const std::u16string& text) {
  auto parts = SplitComma(text);
  LONG v[4] = {0, 0, 0, 0};
  // Missing parts stay 0 and parts past the fourth are ignored: "4,2" gives 4,2,0,0.
  for (size_t i = 0; i < 4 && i < parts.size(); ++i) v[i] = StrToInt(parts[i]);
  return RECT{v[0], v[1], v[2], v[3]};
}

CSize SLayout::RequestedSize(SWindow& child, const CSize& room, IRenderTarget* measure) {
  std::u16string size = child.GetAttribute(u"size");
  std::u16string width = child.GetAttribute(u"width"), height = child.GetAttribute(u"height");
  // With no size attributes both axes default to -2, so the child takes the whole room.
  LONG w = -2, h = -2;
  if (!size.empty()) {
    auto parts = SplitComma(size);
    w = StrToInt(parts[0]);
    // A single size number applies to both axes; width and height then override each axis
    // separately.
    h = parts.size() > 1 ? StrToInt(parts[1]) : w;
  }
  if (!width.empty()) w = StrToInt(width);
  if (!height.empty()) h = StrToInt(height);
  // The desired size is measured only when an axis asks for the content's size.
  CSize wanted = (w == -1 || h == -1) ? child.GetDesiredSize(measure) : CSize();
  // Example: size="-1,-2" in a 300x200 room with desired size 80x20 gives 80x200.
  return CSize(w == -1 ? wanted.cx : w < 0 ? room.cx : w, h == -1 ? wanted.cy : h < 0 ? room.cy : h);
}

CRect SLayout::Absolute(SWindow& child, const CRect& parent, IRenderTarget* measure) {
  std::u16string pos = child.GetAttribute(u"pos");
  bool sized = !child.GetAttribute(u"size").empty() || !child.GetAttribute(u"width").empty() ||
               !child.GetAttribute(u"height").empty();
  if (pos.empty()) {
    // Without a place of its own a child fills its parent, or takes its size at the top left,
    // inside the margins its "extend" gives (an item's label kept off the item's edges).
    RECT margin = FourInts(child.GetAttribute(u"extend"));
    CRect inner(parent.left + margin.left, parent.top + margin.top, parent.right - margin.right,
                parent.bottom - margin.bottom);
    // With neither pos nor size the child gets the inset area itself.
    if (!sized) return inner;
    CSize size = RequestedSize(child, CSize(inner.Width(), inner.Height()), measure);
    return CRect(inner.left, inner.top, inner.left + size.cx, inner.top + size.cy);
  }
  CSize size = RequestedSize(child, CSize(parent.Width(), parent.Height()), measure);
  auto parts = SplitComma(pos);
  LONG left = Coordinate(parts[0], parent.left, parent.right);
  // A pos with one part puts the top at the parent's top.
  LONG top = parts.size() > 1 ? Coordinate(parts[1], parent.top, parent.bottom) : parent.top;
  // With fewer than four parts pos gives the position only and RequestedSize gives the size; a
  // third part is ignored.
  if (parts.size() < 4) return CRect(left, top, left + size.cx, top + size.cy);
  auto edge = [&](const std::u16string& text, LONG start, LONG origin, LONG farEdge) {
    // Example: pos="10,10,@50,-10" in a parent at 0,0,200,100 gives right 60 and bottom 90.
    return !text.empty() && text[0] == u'@' ? start + StrToInt(text.substr(1)) : Coordinate(text, origin, farEdge);
  };
  return CRect(left, top, edge(parts[2], left, parent.left, parent.right), edge(parts[3], top, parent.top, parent.bottom));
}

void SLayout::Box(SWindow& parent, bool horizontal, IRenderTarget* measure) {
  CRect area = parent.rect_;
  struct Slot {
    SWindow* child;
    RECT margin;
    CSize size;
    int weight;
    bool wraps;  // its length along the box is its content's
  };
  std::vector<Slot> slots;
  LONG used = 0;
  int weights = 0;
  for (SWindow* child : parent.GetChildren()) {
    if (!TakesRoom(*child)) {
      // A child that takes no room gets an empty rect and no slot.
      child->Move(CRect());
      continue;
    }
    // A weight of 0 or less takes no share of the leftover room.
    Slot slot{child, FourInts(child->GetAttribute(u"extend")), {}, StrToInt(child->GetAttribute(u"weight")), false};
    CSize room(area.Width() - slot.margin.left - slot.margin.right, area.Height() - slot.margin.top - slot.margin.bottom);
    // In a box a child without a size wraps its content along the box.
    CSize requested = RequestedSize(*child, room, measure);
    bool sized = !child->GetAttribute(u"size").empty() || !child->GetAttribute(u"width").empty() ||
                 !child->GetAttribute(u"height").empty();
    CSize content = sized ? requested : child->GetDesiredSize(measure);
    // Along the box a sized child keeps its request and an unsized one its desired size. Across
    // the box the request is used, which is the full room when no size is given.
    slot.size = horizontal ? CSize(content.cx, requested.cy) : CSize(requested.cx, content.cy);
    slot.wraps = !sized;
    // used adds up each slot's length along the box plus its margins on that axis.
    used += horizontal ? slot.size.cx + slot.margin.left + slot.margin.right
                       : slot.size.cy + slot.margin.top + slot.margin.bottom;
    weights += slot.weight > 0 ? slot.weight : 0;
    slots.push_back(slot);
  }
  LONG spare = (horizontal ? area.Width() : area.Height()) - used;
  // Weighted children that wrap their content give up what does not fit, so a long text wraps
  // or ends in an ellipsis inside the box rather than running out of it.
  for (Slot& slot : slots) {
    // A negative spare means the slots overflow. Weighted wrapping slots are cut in order until
    // spare reaches 0 or none is left: with an overflow of 30, a first such slot of 100 becomes
    // 70.
    if (spare >= 0) break;
    if (slot.weight <= 0 || !slot.wraps) continue;
    LONG& along = horizontal ? slot.size.cx : slot.size.cy;
    LONG given = std::min(along, -spare);
    along -= given;
    spare += given;
  }
  LONG at = horizontal ? area.left : area.top;
  int weightLeft = weights;
  for (Slot& slot : slots) {
    // Each weighted child takes its share of what is still left, so the last one takes the rest.
    LONG extra = 0;
    // Example: spare 90 with weights 1 and 2: the first slot gets 30, leaving 60 and weight 2, so
    // the second takes all 60. Rounding leftovers therefore go to the last weighted slot.
    if (spare > 0 && slot.weight > 0 && weightLeft > 0) {
      extra = spare * slot.weight / weightLeft;
      spare -= extra;
      weightLeft -= slot.weight;
    }
    std::u16string gravity = slot.child->GetAttribute(u"layout_gravity");
    CRect rect;
    if (horizontal) {
      LONG width = slot.size.cx + extra;
      LONG top = area.top + slot.margin.top;
      LONG room = area.Height() - slot.margin.top - slot.margin.bottom;
      // Across the box the child is centred or pushed to the far side of its margin-inset room,
      // and any other value keeps it at the start; an hbox reads only bottom and a vbox only
      // right.
      if (gravity == u"center") top += (room - slot.size.cy) / 2;
      if (gravity == u"bottom") top += room - slot.size.cy;
      rect = CRect(at + slot.margin.left, top, at + slot.margin.left + width, top + slot.size.cy);
      // The next slot starts after this one's far margin.
      at = rect.right + slot.margin.right;
    } else {
      LONG height = slot.size.cy + extra;
      LONG left = area.left + slot.margin.left;
      LONG room = area.Width() - slot.margin.left - slot.margin.right;
      if (gravity == u"center") left += (room - slot.size.cx) / 2;
      if (gravity == u"right") left += room - slot.size.cx;
      rect = CRect(left, at + slot.margin.top, left + slot.size.cx, at + slot.margin.top + height);
      at = rect.bottom + slot.margin.bottom;
    }
    slot.child->Move(rect);
  }
}

void SLayout::Arrange(SWindow& parent, IRenderTarget* measure) {
  std::u16string layout = parent.GetAttribute(u"layout");
  if (layout == u"hbox" || layout == u"vbox") {
    Box(parent, layout == u"hbox", measure);
    return;
  }
  // Absolutely placed children are measured against the parent's full rect, with no padding.
  CRect area = parent.rect_;
  for (SWindow* child : parent.GetChildren()) child->Move(Absolute(*child, area, measure));
}

}  // namespace SOUI
