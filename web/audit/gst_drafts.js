/* ---------------------------------------------------------------- drafts */

var AUTOSAVE_KEY = 'qmk_gst_draft_autosave';
var DRAFT_TEXT_FIELDS = ['vendorGSTIN', 'vendorName', 'invoiceNo', 'invoiceDate', 'notes', 'voucherNo', 'receivedDate', 'receivedBy'];
var DRAFT_AMOUNTS = ['taxableValue', 'igst', 'cgst', 'sgst', 'cess', 'roundOff', 'totalValue'];
// A keepalive request may carry at most 64 KiB; a bigger draft stays local.
var KEEPALIVE_LIMIT = 60000;

function autosaveOn() {
  return storeGet(AUTOSAVE_KEY) !== 'false';
}

// A browser's drafts are its signed-in user's own: another user on the same
// browser never sees them (sign-out clears them too).
function draftKey(kind, unit, fy) {
  var user = state.me ? Number(state.me.id) || 0 : 0;
  return 'qmk_gst_draft:' + user + ':' + kind + ':' + (Number(unit) || 0) + ':' + fy;
}

function meaningfulDraft(d) {
  if (!d || typeof d !== 'object') return false;
  if (DRAFT_TEXT_FIELDS.some(function (k) { return plainText(d[k]).trim() !== ''; })) return true;
  return DRAFT_AMOUNTS.some(function (k) { var n = Number(d[k]); return isFinite(n) && n !== 0; });
}

function serverDraft(kind, unit, fy) {
  return auditArr('gstEntryDrafts').find(function (d) {
    return d && Number(d.gstUnitId) === Number(unit) && d.financialYear === fy && d.kind === kind;
  }) || null;
}

function savedTime(d) {
  var t = d ? Date.parse(d.savedAt) : NaN;
  return isFinite(t) ? t : 0;
}

// The newer of the local and the server copy: a server copy whose upload
// failed last time must not replace newer typing kept in this browser.
function storedDraft(kind, unit, fy) {
  var local = storeJSON(draftKey(kind, unit, fy));
  var s = serverDraft(kind, unit, fy);
  var remote = null;
  if (s && s.payload && typeof s.payload === 'object') {
    remote = {};
    Object.keys(s.payload).forEach(function (k) { remote[k] = s.payload[k]; });
    if (!remote.savedAt) remote.savedAt = s.savedAt;
  }
  if (!local) return remote;
  if (!remote) return local;
  return savedTime(remote) > savedTime(local) ? remote : local;
}

function draftBar(p, restored) {
  var on = autosaveOn();
  var status = restored ? ['Autosaved draft restored', 'saved'] : on ? ['Autosave is on', 'saved'] : ['Autosave is off', 'off'];
  return '<div class="draft-bar">' +
    '<label class="check-line"><input type="checkbox" id="' + p + 'Autosave" data-change="audDraftToggle"' +
      (on ? ' checked' : '') + '> Autosave as Draft</label>' +
    '<span class="draft-status ' + status[1] + '" id="' + p + 'DraftStatus">' + esc(status[0]) + '</span>' +
    '<span class="draft-tools"><button type="button" class="btn small" data-act="audDraftNow">Save Draft Now</button>' +
    '<button type="button" class="btn small danger" data-act="audDraftDiscard">Discard Draft</button></span></div>';
}

function draftStatus(text, cls) {
  var s = state.gstDraftSession;
  var el = s ? s.layer.querySelector('#' + s.prefix + 'DraftStatus') : null;
  if (!el) return;
  el.textContent = trText(text);
  el.className = 'draft-status ' + cls;
}

// prefilled: the form opened with values carried from the last entry
// ("Save & Add Another"); they alone are no draft.
function startDraftSession(kind, unit, fy, layer, prefilled) {
  var s = { prefix: ENTRY_KINDS[kind].prefix, kind: kind, id: 0, unitId: Number(unit) || 0, fy: fy, enabled: autosaveOn(),
    layer: layer, timer: 0, opened: null };
  state.gstDraftSession = s;
  if (prefilled) s.opened = capturePayload();
  var edited = function (e) {
    if (state.gstDraftSession !== s || !s.enabled) return;
    if (e.target && e.target.id === s.prefix + 'Autosave') return;
    draftStatus('Saving draft…', 'saving');
    clearTimeout(s.timer);
    s.timer = setTimeout(function () { saveDraft(false); }, 500);
  };
  layer.addEventListener('input', edited);
  layer.addEventListener('change', edited);
}

function endDraftSession() {
  var s = state.gstDraftSession;
  if (s) clearTimeout(s.timer);
  state.gstDraftSession = null;
}

function capturePayload() {
  var s = state.gstDraftSession, p = s.prefix, L = s.layer;
  var raw = function (suffix) { var e = L.querySelector('#' + p + suffix); return e ? String(e.value) : ''; };
  var box = function (suffix) { var e = L.querySelector('#' + p + suffix); return !!(e && e.checked); };
  var d = {
    gstUnitId: Number(raw('Unit')) || 0, vendorGSTIN: cleanGSTIN(raw('Gstin')), vendorName: raw('Name'),
    invoiceNo: raw('Invoice'), invoiceDate: raw('Date')
  };
  AMOUNT_FIELDS.forEach(function (a) { d[a[0]] = raw(a[1]); });
  d.notes = raw('Notes');
  d.equalTax = box('Equal');
  d.autoRound = box('AutoRound');
  d.autoTotal = box('AutoTotal');
  if (s.kind === 'manual') {
    d.billMonth = raw('Month');
    d.receivedDate = raw('Received');
    d.receivedBy = raw('ReceivedBy');
  } else {
    d.bookMonth = raw('Month');
    d.voucherNo = raw('Voucher');
    d.entrySource = 'Manual Tally Entry';
  }
  return d;
}

function postDraft(body, keepalive) {
  var text = JSON.stringify(body);
  if (keepalive) {
    if (text.length > KEEPALIVE_LIMIT) return Promise.resolve();
    // A fetch that outlives the page, so the server copy survives closing it.
    return fetch('/api/audit/save/gst-drafts', {
      method: 'POST', keepalive: true, headers: authHeaders({ 'Content-Type': 'application/json' }), body: text
    }).catch(function () { /* the local copy remains */ });
  }
  return api('/api/audit/save/gst-drafts', { method: 'POST', body: text }).catch(function () { /* the local copy remains */ });
}

function setStateDraft(kind, unit, fy, payload) {
  if (!state.audit) return;
  var list = Array.isArray(state.audit.gstEntryDrafts) ? state.audit.gstEntryDrafts : (state.audit.gstEntryDrafts = []);
  var i = list.findIndex(function (d) { return d && Number(d.gstUnitId) === unit && d.financialYear === fy && d.kind === kind; });
  if (payload === null) {
    if (i >= 0) list.splice(i, 1);
  } else if (i >= 0) {
    list[i].payload = payload;
    list[i].savedAt = payload.savedAt;
  } else {
    list.push({ id: 0, gstUnitId: unit, financialYear: fy, kind: kind, payload: payload, savedAt: payload.savedAt });
  }
}

var draftTimeFormat = new Intl.DateTimeFormat('en-IN', { day: '2-digit', month: 'short', hour: '2-digit', minute: '2-digit' });

// Saves the open form's draft; resolves to true when one was stored.
function saveDraft(keepalive, manual) {
  var s = state.gstDraftSession;
  if (!s || !s.layer.isConnected) return Promise.resolve(false);
  clearTimeout(s.timer);
  if (!autosaveOn() && !manual) {
    draftStatus('Autosave is off', 'off');
    return removeDraft(s.kind, s.unitId, s.fy, keepalive).then(function () { return false; });
  }
  var payload = capturePayload();
  s.unitId = payload.gstUnitId;
  if (!meaningfulDraft(payload) || sameAsOpened(payload, s.opened)) {
    draftStatus('No unsaved data', 'off');
    return removeDraft(s.kind, s.unitId, s.fy, keepalive).then(function () { return false; });
  }
  payload.savedAt = new Date().toISOString();
  storeSet(draftKey(s.kind, s.unitId, s.fy), JSON.stringify(payload));
  setStateDraft(s.kind, s.unitId, s.fy, payload);
  draftStatus('Draft saved locally • ' + draftTimeFormat.format(new Date()), 'saved');
  return postDraft({ gstUnitId: s.unitId, financialYear: s.fy, kind: s.kind, payload: payload, delete: false }, keepalive)
    .then(function () { return true; });
}

function sameAsOpened(d, opened) {
  if (!opened) return false;
  return Object.keys(d).every(function (k) { return String(d[k]) === String(opened[k]); });
}

function removeDraft(kind, unit, fy, keepalive) {
  var key = draftKey(kind, unit, fy);
  var existed = storeGet(key) !== null || !!serverDraft(kind, unit, fy);
  storeRemove(key);
  setStateDraft(kind, Number(unit) || 0, fy, null);
  if (!existed || !Number(unit) || !fy) return Promise.resolve();
  return postDraft({ gstUnitId: Number(unit), financialYear: fy, kind: kind, payload: {}, delete: true }, keepalive);
}

function draftToggled(box) {
  var s = state.gstDraftSession;
  storeSet(AUTOSAVE_KEY, box.checked ? 'true' : 'false');
  if (!s) return;
  s.enabled = box.checked;
  if (!box.checked) {
    clearTimeout(s.timer);
    removeDraft(s.kind, s.unitId, s.fy);
    draftStatus('Autosave is off', 'off');
  } else {
    draftStatus('Autosave is on', 'saved');
    clearTimeout(s.timer);
    s.timer = setTimeout(function () { saveDraft(false); }, 500);
  }
}

async function saveDraftNow() {
  if (await saveDraft(false, true)) toast('Draft saved locally');
}

function discardDraft() {
  var s = state.gstDraftSession;
  if (!s) return;
  endDraftSession();
  removeDraft(s.kind, s.unitId, s.fy);
  closeModal();
  renderPage();
  toast('Draft discarded');
}

// Any dialog closing while a new entry form is open keeps its draft; the
// form's own closing ends the session and redraws the page (its banner).
modalCloseHook = function (layer) {
  var s = state.gstDraftSession;
  if (!s) return false;
  saveDraft(false);
  if (s.layer !== layer) return false;
  endDraftSession();
  if (entryForm && entryForm.layer === layer) entryForm = null;
  return true;
};

function flushDraft() {
  if (state.gstDraftSession) saveDraft(true);
}

window.addEventListener('pagehide', flushDraft);
document.addEventListener('visibilitychange', function () {
  if (document.visibilityState === 'hidden') flushDraft();
});

function draftBanner(unit, fy) {
  var chips = [];
  ['manual', 'tally'].forEach(function (kind) {
    var d = storedDraft(kind, unit, fy);
    if (!meaningfulDraft(d)) return;
    var t = savedTime(d);
    chips.push('<div class="draft-chip"><b>' + esc(ENTRY_KINDS[kind].label) + '</b> <span>' +
      esc(plainText(d.invoiceNo) || plainText(d.vendorName) || 'Entry in progress') + '</span>' +
      (t ? ' <span class="muted small">' + esc(draftTimeFormat.format(new Date(t))) + '</span>' : '') +
      '<button type="button" class="btn small primary" data-act="audDraftResume" data-kind="' + kind + '">Resume</button>' +
      '<button type="button" class="btn small" data-act="audDraftDrop" data-kind="' + kind + '">Discard</button></div>');
  });
  if (!chips.length) return '';
  return '<div class="notice info draft-banner"><div><b>Unsaved autosaved draft' + (chips.length > 1 ? 's' : '') +
    ' available.</b></div><div class="draft-chips">' + chips.join('') + '</div></div>';
}

