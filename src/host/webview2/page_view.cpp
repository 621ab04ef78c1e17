/*
 * Brings up a WebView2 inside a window through a chain of callbacks: the loader gives an
 * environment, the environment a controller, and set_up prepares the view before `created`
 * receives it. The steps complete on the calling thread's message loop, so that loop must run for
 * the view to appear. The handlers share one PageSetup, which therefore outlives create. Once the
 * page is asked for, serve answers its requests from memory and hear passes its texts to
 * on_message.
 */
#include "host/webview2/page_view.h"

#include "base/utf16.h"
#include "host/page_requests.h"
#include "host/webview2/com_callback.h"
#include "host/webview2/system_text.h"
// shlwapi.h after windows.h: it needs its types.
#include <shlwapi.h>

namespace ornaway::host::webview2 {

namespace {

// A text that COM allocated for the caller, freed when it goes.
class CoText {
 public:
  CoText() = default;
  // Two copies would free the same text twice.
  CoText(const CoText&) = delete;
  CoText& operator=(const CoText&) = delete;
  ~CoText() { CoTaskMemFree(m_text); }
  // Does not free a text already held, so each object serves one call.
  LPWSTR* put() { return &m_text; }
  std::string utf8() const { return m_text != nullptr ? utf8_from_wide(m_text) : std::string(); }

 private:
  LPWSTR m_text = nullptr;
};

// The first field is true only for ERROR_FILE_NOT_FOUND, the code that also stands for an absent
// runtime in Loader::runtime_version.
PageError failure(HRESULT result, const std::string& what) {
  return {result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), what + " : " + hresult_text(result)};
}

// Lets set_up stop at the first failing call, with `what` naming the step in the message.
std::expected<void, std::string> check(HRESULT result, const char* what) {
  if (FAILED(result)) return std::unexpected(std::string(what) + " : " + hresult_text(result));
  return {};
}

// Answers the webview's requests for the origin from memory.
HRESULT serve(ICoreWebView2Environment* environment, const PageSetup& setup,
              ICoreWebView2WebResourceRequestedEventArgs* arguments) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  // Returning without a response leaves the request to the webview's normal handling.
  if (FAILED(arguments->get_Request(request.put())) || !request) return S_OK;
  CoText uri;
  if (FAILED(request->get_Uri(uri.put()))) return S_OK;
  PageAnswer answer = answer_request(uri.utf8(), setup.origin, setup.content);

  // The stream holds its own copy of the bytes, so `answer` may go when the function returns.
  ComPtr<IStream> body(
      SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.resource.bytes.data()),
                        static_cast<UINT>(answer.resource.bytes.size())));
  if (!body) return E_OUTOFMEMORY;
  // The content type alone: in particular no content security policy.
  const std::wstring headers = L"Content-Type: " + wide_from_utf8(answer.resource.mime_type);
  const std::wstring reason = wide_from_utf8(answer.reason);
  ComPtr<ICoreWebView2WebResourceResponse> response;
  const HRESULT made = environment->CreateWebResourceResponse(
      body.get(), answer.status, reason.c_str(), headers.c_str(), response.put());
  if (FAILED(made)) return made;
  // No deferral is taken, so the response has to be set before the handler returns.
  return arguments->put_Response(response.get());
}

// Hands a text on when the document that posted it is a page of the origin.
HRESULT hear(const PageSetup& setup, ICoreWebView2WebMessageReceivedEventArgs* arguments) {
  // The sender's address is tested before the text is read, so a document from elsewhere never
  // reaches on_message.
  CoText source;
  if (FAILED(arguments->get_Source(source.put()))) return S_OK;
  if (!is_own_page(source.utf8(), setup.origin)) return S_OK;
  CoText text;
  // Fails for a message that is not a string: nothing of ours posts one.
  if (FAILED(arguments->TryGetWebMessageAsString(text.put()))) return S_OK;
  // The text goes on whole, with the channel name and newline still in front.
  setup.on_message(text.utf8());
  return S_OK;
}

}  // namespace

// `created` may be called before this returns, when the loader refuses to start, or later from the
// message loop. The lambdas hold copies of it, and shared references rather than unique ones,
// because std::function needs what it stores to be copyable.
void PageView::create(const Loader& loader, HWND window, PageSetup page_setup, Created created) {
  auto setup = std::make_shared<PageSetup>(std::move(page_setup));
  auto environment_created =
      make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
          [setup, window, created](HRESULT result, ICoreWebView2Environment* environment) {
            // A success code with a null object is reported as E_POINTER; otherwise the error text
            // would describe a success.
            if (FAILED(result) || environment == nullptr) {
              created(std::unexpected(failure(FAILED(result) ? result : E_POINTER,
                                              "l'environnement WebView2 n'a pu être créé")));
              return S_OK;
            }
            // The argument is only lent for this call, while the environment is needed until the
            // controller arrives and then by the view.
            auto shared_environment = ComPtr<ICoreWebView2Environment>::share(environment);
            auto controller_created =
                make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                    IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                    [setup, created, shared_environment](HRESULT result,
                                                         ICoreWebView2Controller* controller) {
                      if (FAILED(result) || controller == nullptr) {
                        created(std::unexpected(failure(FAILED(result) ? result : E_POINTER,
                                                        "la vue web n'a pu être créée")));
                        return S_OK;
                      }
                      // Lent in the same way; the view needs a reference of its own to keep the
                      // controller.
                      auto shared_controller = ComPtr<ICoreWebView2Controller>::share(controller);
                      ComPtr<ICoreWebView2> webview;
                      const HRESULT got = controller->get_CoreWebView2(webview.put());
                      if (FAILED(got) || !webview) {
                        created(std::unexpected(failure(FAILED(got) ? got : E_POINTER,
                                                        "la vue web n'a pu être créée")));
                        return S_OK;
                      }
                      std::unique_ptr<PageView> view(
                          new PageView(shared_environment, shared_controller, std::move(webview)));
                      // On failure the view is destroyed as the handler returns. The false keeps a
                      // setup error apart from a missing runtime.
                      if (auto ready = view->set_up(setup); !ready) {
                        created(std::unexpected(PageError{false, ready.error()}));
                        return S_OK;
                      }
                      // The page may not have been asked for yet, as scripts can still be
                      // registering. The view has no bounds until its owner calls fit.
                      created(std::move(view));
                      return S_OK;
                    });
            const HRESULT started =
                environment->CreateCoreWebView2Controller(window, controller_created.get());
            // The controller's handler reports only a creation that started, so a refusal is
            // passed on here.
            if (FAILED(started)) {
              created(std::unexpected(failure(started, "la vue web n'a pu être créée")));
            }
            return S_OK;
          });
  const HRESULT started =
      loader.create_environment(setup->profile_folder, environment_created.get());
  if (FAILED(started)) {
    created(std::unexpected(failure(started, "l'environnement WebView2 n'a pu être créé")));
  }
}

std::expected<void, std::string> PageView::set_up(std::shared_ptr<PageSetup> setup) {
  ComPtr<ICoreWebView2Settings> settings;
  if (auto got = check(m_webview->get_Settings(settings.put()), "réglages de la vue web"); !got) {
    return got;
  }
  // Ctrl and the wheel, Ctrl + and Ctrl - leave the page's size alone.
  if (auto set = check(settings->put_IsZoomControlEnabled(FALSE), "zoom de la vue web"); !set) {
    return set;
  }

  const std::wstring filter = wide_from_utf8(setup->origin) + L"/*";
  if (auto added = check(m_webview->AddWebResourceRequestedFilter(
                             filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
                         "filtre des requêtes de la page");
      !added) {
    return added;
  }
  // Both registrations write to this token and nothing reads it: the handlers stay for the
  // webview's life.
  EventRegistrationToken token{};
  // The handler borrows this pointer; the view's m_environment holds the reference.
  ICoreWebView2Environment* environment = m_environment.get();
  auto requested = make_callback<ICoreWebView2WebResourceRequestedEventHandler>(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [environment, setup](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* arguments) {
        return serve(environment, *setup, arguments);
      });
  if (auto added =
          check(m_webview->add_WebResourceRequested(requested.get(), &token), "service de la page");
      !added) {
    return added;
  }
  auto received = make_callback<ICoreWebView2WebMessageReceivedEventHandler>(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      [setup](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* arguments) {
        return hear(*setup, arguments);
      });
  if (auto added =
          check(m_webview->add_WebMessageReceived(received.get(), &token), "messages de la page");
      !added) {
    return added;
  }

  // The scripts are registered one after the other; the page is asked for once every one of
  // them is in place, so none misses its first document.
  const std::wstring entry = wide_from_utf8(setup->origin) + L"/";
  // Holds its own reference to the webview and a copy of the address, since it may run after
  // set_up has returned.
  auto navigate = [webview = m_webview, entry] { webview->Navigate(entry.c_str()); };
  // Shared by the completion handlers: with two scripts it goes from 2 to 1 to 0, and the last one
  // navigates. The handlers run on one thread, so a plain count is enough.
  auto remaining = std::make_shared<std::size_t>(setup->document_start_scripts.size());
  // With no scripts there is no completion to start the navigation.
  if (*remaining == 0) navigate();
  for (const std::string& script : setup->document_start_scripts) {
    const std::wstring source = wide_from_utf8(script);
    auto added = make_callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
        [remaining, navigate](HRESULT, LPCWSTR) {
          if (--*remaining == 0) navigate();
          return S_OK;
        });
    if (auto started =
            check(m_webview->AddScriptToExecuteOnDocumentCreated(source.c_str(), added.get()),
                  "script de la page");
        !started) {
      // This script is never counted down, so the count cannot reach 0 and the page is not loaded
      // for a view that failed.
      return started;
    }
  }
  // Gives the page the keyboard without a click first.
  m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  return {};
}

// The bounds are in the parent window's client coordinates.
void PageView::fit(const RECT& bounds) { m_controller->put_Bounds(bounds); }

// The webview does not notice by itself that its parent moved, and places some of its pop-ups by
// screen position.
void PageView::parent_moved() { m_controller->NotifyParentWindowPositionChanged(); }

// Returns before the script has run; without a handler its result is dropped. Call it on the UI
// thread, which MainWindow::wake reaches from others.
void PageView::run_script(const std::string& script) {
  const std::wstring source = wide_from_utf8(script);
  m_webview->ExecuteScript(source.c_str(), nullptr);
}

}  // namespace ornaway::host::webview2
