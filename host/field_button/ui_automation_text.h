#pragma once

// The text pattern interfaces of the UI Automation client, which Wine 8's
// uiautomationclient.idl only forward-declares. Their vtable order is that
// of the Windows SDK's UIAutomationClient.h; only the calls the field button
// makes carry their real parameter types, the earlier slots are placeholders
// that are never called.

#include <uiautomationclient.h>

struct IUIAutomationTextRange : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Clone(void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE Compare(void*, void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE CompareEndpoints(int, void*, int, void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(int) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAttribute(int, void*, BOOL, void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindText(BSTR, BOOL, BOOL, void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAttributeValue(int, void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBoundingRectangles(void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEnclosingElement(void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetText(int maxLength, BSTR* text) = 0;
};

struct IUIAutomationTextRangeArray : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Length(int* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetElement(int index, IUIAutomationTextRange** element) = 0;
};

struct IUIAutomationTextPattern : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RangeFromPoint(POINT, void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE RangeFromChild(void*, void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSelection(IUIAutomationTextRangeArray** ranges) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVisibleRanges(void*) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentRange(IUIAutomationTextRange** range) = 0;
};

// {32EBA289-3583-42C9-9C59-3B6D9A1E9B6A}
inline constexpr IID kIidUiAutomationTextPattern = {
    0x32eba289, 0x3583, 0x42c9, {0x9c, 0x59, 0x3b, 0x6d, 0x9a, 0x1e, 0x9b, 0x6a}};
