/* -------------------------------------------------- events and start-up */

registerActions({
  logout: function () { logout(); },
  login: function () { submitLogin(); },
  showCreateUser: function () { renderCreateUser(); },
  showLogin: function () { renderLogin(); },
  createUser: function (b) { return createUser(b); },
  newRecoveryCode: function (b) { return requestRecoveryCode(b); },
  resetAdmin: function (b) { return resetAdmin(b); },
  setupNext1: function () { setupNext1(); },
  setupNext2: function () { setupNext2(); },
  setupBack: function (b) { renderSetup(Number(b.getAttribute('data-step')) || 1); },
  setupComplete: function (b) { return setupComplete(b); },
  moreRows: showMoreRows,
  togglePass: function (b) {
    var input = elById(b.getAttribute('data-target'));
    if (!input) return;
    var show = input.type === 'password';
    input.type = show ? 'text' : 'password';
    b.setAttribute('aria-pressed', show ? 'true' : 'false');
    b.classList.toggle('on', show);
  }
});

document.addEventListener('click', function (e) {
  var t = e.target instanceof Element ? e.target : null;
  if (!t) return;
  var closer = t.closest('[data-close-modal]');
  if (closer) { closeModal(); return; }
  var nav = t.closest('[data-go]');
  if (nav && !nav.disabled) { go(nav.getAttribute('data-go')); return; }
  var act = t.closest('[data-act]');
  if (act && !act.disabled) runAction(act.getAttribute('data-act'), act, e);
});

function runAction(name, el, e) {
  var fn = ACTIONS[name];
  if (typeof fn !== 'function') return;
  Promise.resolve().then(function () { return fn(el, e); }).catch(function (err) {
    toast((err && err.message) || 'Request failed', 'error');
  });
}

// Fields name their handlers the same way: data-change for a committed
// value (selects, dates, files), data-input for every keystroke.
function fieldEvent(attr) {
  return function (e) {
    var t = e.target instanceof Element ? e.target.closest('[' + attr + ']') : null;
    if (t) runAction(t.getAttribute(attr), t, e);
  };
}

document.addEventListener('input', function (e) {
  var t = e.target;
  if (t instanceof Element && t.matches('[data-search]')) searchRender(t.value);
});
document.addEventListener('input', fieldEvent('data-input'));
document.addEventListener('change', fieldEvent('data-change'));

// Enter in a one-line field of a form that asks for it (the setup wizard's
// steps, a dialog or filter marked data-enter-submits) presses the form's
// forward button: its last primary one.
function enterSubmits(e) {
  var t = e.target;
  var field = t instanceof HTMLInputElement && !/^(checkbox|radio|file|button|submit)$/.test(t.type);
  var form = field ? t.closest('[data-enter-submits]') : null;
  // The wizard's summary step has no field: there Enter on the page goes on.
  if (!form && state.screen === 'setup' && !topModal() && (field || t === document.body)) form = elById('app');
  if (!form) return null;
  var buttons = form.querySelectorAll('.actions .btn.primary, .modal-foot .btn.primary');
  return buttons.length ? buttons[buttons.length - 1] : null;
}

document.addEventListener('keydown', function (e) {
  if (e.key !== 'Enter' || e.isComposing) return;
  if (state.screen === 'login') {
    e.preventDefault();
    submitLogin();
    return;
  }
  var forward = enterSubmits(e);
  if (forward && !forward.disabled) {
    e.preventDefault();
    forward.click();
  }
});

// While a dialog is open, Esc closes the topmost one and Tab goes round its
// own controls: the page behind it can be neither read nor changed by key.
var DIALOG_STOPS = 'a[href], button:not([disabled]), input:not([disabled]):not([type=hidden]), select:not([disabled]), ' +
  'textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

document.addEventListener('keydown', function (e) {
  var layer = topModal();
  if (!layer || e.isComposing) return;
  if (e.key === 'Escape') {
    e.preventDefault();
    closeModal();
    return;
  }
  if (e.key !== 'Tab') return;
  var stops = Array.prototype.filter.call(layer.querySelectorAll(DIALOG_STOPS), function (el) {
    return el.getClientRects().length > 0;
  });
  if (!stops.length) { e.preventDefault(); return; }
  var first = stops[0];
  var last = stops[stops.length - 1];
  var at = document.activeElement;
  if (!layer.contains(at)) {
    e.preventDefault();
    (e.shiftKey ? last : first).focus();
  } else if (e.shiftKey && at === first) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && at === last) {
    e.preventDefault();
    first.focus();
  }
});

async function boot() {
  try {
    state.bootstrap = await api('/api/bootstrap');
  } catch (e) {
    renderFailure(e.message);
    return;
  }
  var b = state.bootstrap || {};
  if (b.resetMode) { renderReset(); return; }
  if (!b.initialized) { renderSetup(1); return; }
  if (b.testToken) {
    setToken(b.testToken);
    try { await loadApp(); } catch (e) { renderFailure(e.message); }
    return;
  }
  if (state.token) {
    try {
      await loadApp();
      return;
    } catch (e) {
      setToken('');
    }
  }
  renderLogin();
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', boot);
else boot();
