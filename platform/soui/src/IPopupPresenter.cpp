/*
 * Keeps one process-wide presenter pointer, null until set; later calls replace it.
 */
#include "soui/IPopupPresenter.h"

namespace SOUI {
namespace {
IPopupPresenter* g_presenter = nullptr;
}

void SetPopupPresenter(IPopupPresenter* presenter) { g_presenter = presenter; }
IPopupPresenter* GetPopupPresenter() { return g_presenter; }

}  // namespace SOUI
