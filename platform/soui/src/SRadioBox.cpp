/*
 * Makes radio boxes exclusive: checking one unchecks every checked radio box that shares its
 * parent.
 */
#include "soui/SRadioBox.h"

namespace SOUI {

void SRadioBox::SetCheck(BOOL checked) {
  SWindow::SetCheck(checked);
  // Unchecking, or a box without a parent, leaves the siblings alone.
  if (!checked || !GetParent()) return;
  for (SWindow* sibling : GetParent()->GetChildren())
    if (sibling != this && sibling->IsClass(SRadioBox::GetClassName()) && sibling->IsChecked())
      sibling->SetCheck(FALSE);
}

}  // namespace SOUI
