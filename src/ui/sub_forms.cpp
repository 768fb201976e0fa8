// CSubFormCollection: child dialogs sharing one area of a parent, one shown at a time.
#include <hostkit/ui.h>

CSubFormCollection::CSubFormCollection() : m_nActive(-1), m_rcArea(0, 0, 0, 0), m_bCenter(false) {}

CSubFormCollection::~CSubFormCollection() {
  for (CDialog *form : m_Forms) delete form;  // virtual destructor
  m_Forms.RemoveAll();
}

void CSubFormCollection::SetRelPos(const CRect &area) {
  m_rcArea = area;
  m_bCenter = false;
}

void CSubFormCollection::SetCenterPos(const CRect &area) {
  m_rcArea = area;
  m_bCenter = true;
}

int CSubFormCollection::AddForm(CDialog *form) { return static_cast<int>(m_Forms.Add(form)); }

bool CSubFormCollection::CreateSubForm(CDialog *form, UINT template_id, CWnd *parent) {
  if (form == nullptr) return false;
  AddForm(form);
  // A template that cannot be made fails here; the form stays in the list, owned.
  if (!form->Create(template_id, parent)) return false;
  CRect window;
  form->GetWindowRect(&window);
  const int w = window.Width();
  const int h = window.Height();
  // The fresh form stands at the parent's client origin: subtracting its screen position turns
  // the area's screen coordinates into the parent's client coordinates.
  int x = m_rcArea.left - window.left;
  int y = m_rcArea.top - window.top;
  if (m_bCenter) {
    x = (m_rcArea.Width() - w) / 2 + m_rcArea.left - window.left;
    y = (m_rcArea.Height() - h) / 2 + m_rcArea.top - window.top;
  }
  form->SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  return true;
}

bool CSubFormCollection::SetActive(int index) {
  if (index > m_Forms.GetUpperBound()) return false;
  if (index < -1) AfxThrowInvalidArgException();
  m_nActive = index;
  return true;
}

bool CSubFormCollection::ShowSubForm(int index) {
  if (index > m_Forms.GetUpperBound()) return false;
  if (index < -1) AfxThrowInvalidArgException();
  if (index != -1) {
    if (m_nActive != -1) {
      CDialog *shown = m_Forms.GetAt(m_nActive);  // throws when it names no form
      if (shown == nullptr || shown->m_hWnd == nullptr) return false;
      shown->ShowWindow(SW_HIDE);
    }
    m_nActive = index;
  } else if (m_nActive == -1) {
    m_nActive = 0;
  }
  CDialog *form = m_Forms.GetAt(m_nActive);
  if (form == nullptr || form->m_hWnd == nullptr) return false;
  form->ShowWindow(SW_SHOW);
  form->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  return true;
}
