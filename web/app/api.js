/* ------------------------------------------------------------- API client */

function authHeaders(extra) {
  var h = {};
  Object.keys(extra || {}).forEach(function (k) { h[k] = extra[k]; });
  if (state.token) h.Authorization = 'Bearer ' + state.token;
  return h;
}

function ApiError(message, status, isJSON) {
  var e = new Error(message);
  e.status = status;
  e.isJSON = isJSON;
  return e;
}

/* ---------------------------------------- the record a save was made from */

// Where each save route's records are listed: the state and the list key
// of a kind. A kind not named here is the state's list of its camel-cased
// name ('work-locations': workLocations).
var SAVE_ROUTES = [
  { prefix: '/api/save/', state: 'data', lists: {} },
  { prefix: '/api/audit/save/', state: 'audit', lists: {} },
  { prefix: '/api/vault/save/', state: 'vault', lists: { rule: 'rules', document: 'documents' } },
  { prefix: '/api/enterprise/save/', state: 'enterprise', lists: { letter: 'letters', document: 'documents',
    printer: 'printers', category: 'categories', purchase: 'purchaseInvoices', pagesetup: 'pageSetups',
    printtemplate: 'printTemplates' } }
];

// A dialog keeps the states it was drawn from: an edit saved from it names
// the record as the dialog showed it, however the states were read since.
function keepShownStates(layer) {
  layer.shownStates = { data: state.data, audit: state.audit, vault: state.vault, enterprise: state.enterprise };
}

// A save's body names the record it edits by id and, where the page left
// updatedAt blank, by the time stamp of the copy the page showed; the server
// refuses it when someone else has changed the record since.
function namedAsShown(path, body) {
  if (!isPlainObject(body) || !(Number(body.id) > 0) || body.updatedAt !== '') return body;
  var route = SAVE_ROUTES.filter(function (r) { return path.indexOf(r.prefix) === 0; })[0];
  if (!route) return body;
  var kind = path.substring(route.prefix.length);
  var key = route.lists[kind] || kind.replace(/-([a-z])/g, function (m, c) { return c.toUpperCase(); });
  var layer = topModal();
  var states = layer && layer.shownStates ? layer.shownStates : state;
  var list = states[route.state] && states[route.state][key];
  var shown = Array.isArray(list) ? byId(list, body.id) : null;
  if (!shown || typeof shown.updatedAt !== 'string' || !shown.updatedAt) return body;
  return Object.assign({}, body, { updatedAt: shown.updatedAt });
}

// A save refused because the record changed since the page showed it: says
// who changed it and offers to read it again (the dialog's edit is given up).
async function offerReload(error) {
  if (!window.confirm(trText(error.message) + '\n\n' + trText('Reload the record now?'))) return false;
  clearModals();
  try {
    await refreshSilent();
    renderPage();
  } catch (e) {
    toast(e.message, 'error');
  }
  return true;
}

// The last body of each state route with its validator: a store that has
// not changed since answers 304 with no body, and the copy stands; one that
// has may answer with only the members changed since the copy, naming the
// copy's validator in X-State-Base.
var stateCopies = Object.create(null);

// opts: method, headers, body, keep (a GET whose last body is kept and
// named to the server by its validator), whole (keep, without naming it),
// signal (an AbortSignal that gives the request up).
async function api(path, options) {
  var o = options || {};
  var headers = authHeaders(o.headers);
  var copy = o.keep && !o.whole ? stateCopies[path] : undefined;
  if (copy) headers['If-None-Match'] = copy.tag;
  var body = o.method === 'POST' ? namedAsShown(path, o.body) : o.body;
  if (body !== undefined && body !== null && !(body instanceof FormData)) {
    headers['Content-Type'] = 'application/json';
    if (typeof body !== 'string') body = JSON.stringify(body);
  }
  var res;
  try {
    res = await fetch(path, { method: o.method || 'GET', headers: headers, body: body === null ? undefined : body,
      signal: o.signal });
  } catch (e) {
    throw ApiError('Request failed', 0, false);
  }
  if (res.status === 304 && copy) return copy.body;
  var isJSON = (res.headers.get('content-type') || '').indexOf('json') >= 0;
  var payload;
  try {
    payload = isJSON ? await res.json() : await res.text();
  } catch (e) {
    payload = null;
  }
  if (!res.ok) {
    if (res.status === 401 && state.token) {
      endSession();
      renderLogin();
    }
    var msg = '';
    if (payload && typeof payload === 'object' && payload.error) msg = String(payload.error);
    else if (typeof payload === 'string' && payload.trim()) msg = payload.trim();
    if (o.keep) delete stateCopies[path];
    var failed = ApiError(msg || 'Request failed', res.status, isJSON);
    failed.conflict = res.headers.get('x-save-conflict') === '1';
    throw failed;
  }
  // What the page is to tell the user beside its toast (an edit of a
  // record deleted meanwhile).
  var notice = res.headers.get('x-save-notice');
  if (notice && isPlainObject(payload)) {
    try { payload.saveNotice = decodeURIComponent(notice); } catch (e) { payload.saveNotice = notice; }
  }
  if (o.keep) {
    var base = res.headers.get('x-state-base');
    if (base !== null) {
      // Not the copy it was asked against: the whole state again.
      if (!copy || base !== copy.tag || !isPlainObject(payload) || !isPlainObject(copy.body)) {
        return api(path, Object.assign({}, o, { whole: true }));
      }
      payload = Object.assign({}, copy.body, payload);
    }
    var tag = res.headers.get('etag');
    if (tag && isJSON && payload !== null) stateCopies[path] = { tag: tag, body: payload };
    else delete stateCopies[path];
  }
  return payload;
}

function isPlainObject(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

/* ---------------------------------------------------- record and file helpers */

var savingKinds = Object.create(null);

// opts: message (the success toast, or a function of the reply), frame
// (redraw the frame too), path (another route than /api/save/<kind>),
// patch (puts what the reply carries into the states; see patchedFrom),
// signal (gives the request up, quietly).
async function saveRecord(kind, body, after, opts) {
  var o = opts || {};
  var layer = topModal();
  if (layer ? layer.dataset.saving : savingKinds[kind]) return false;
  var active = document.activeElement;
  var buttons = layer
    ? Array.prototype.slice.call(layer.querySelectorAll('button:not([data-close-modal])'))
    : (active && active.tagName === 'BUTTON' ? [active] : []);
  if (layer) layer.dataset.saving = '1';
  else savingKinds[kind] = true;
  var wasDisabled = buttons.map(function (b) { return b.disabled; });
  buttons.forEach(function (b) { b.disabled = true; });
  var release = function () {
    buttons.forEach(function (b, i) { b.disabled = wasDisabled[i]; });
    if (layer) delete layer.dataset.saving;
    delete savingKinds[kind];
  };
  var reply;
  try {
    reply = await api(o.path || '/api/save/' + kind, { method: 'POST', body: body, signal: o.signal });
  } catch (e) {
    release();
    // Given up by the one who asked: nothing to tell.
    if (o.signal && o.signal.aborted) return false;
    if (e.conflict) await offerReload(e);
    else toast(e.message, 'error');
    return false;
  }
  // The record is stored now: whatever follows, close the dialog and show it,
  // so that saving again cannot create a second record.
  var afterError = null;
  if (typeof after === 'function') {
    try { await after(reply); } catch (e) { afterError = e; }
  }
  if (layer && layer.isConnected) {
    if (topModal() === layer) closeModal(); else layer.remove();
  }
  release();
  var shown = !afterError && patchedFrom(o.patch, reply);
  try {
    if (!shown) await refreshSilent();
    if (o.frame) renderShell();
    renderPage();
  } catch (e) {
    toast(e.message, 'error');
    return true;
  }
  if (afterError) toast(afterError.message || 'Request failed', 'error');
  else if (reply && reply.saveNotice) toast(reply.saveNotice, 'error');
  else toast((typeof o.message === 'function' ? o.message(reply) : o.message) || 'Record saved successfully');
  if (shown) refreshBehind(o.frame);
  return true;
}

// A save whose reply carries what it stored puts that into the states the
// page draws from (patch returns true when it did), so the page shows the
// change at once; the states are then read again behind it (refreshBehind),
// as whatever else the save changed comes with them.
function patchedFrom(patch, reply) {
  if (typeof patch !== 'function') return false;
  try {
    if (!patch(reply || {})) return false;
  } catch (e) {
    return false;
  }
  // A read sent before this change may answer after it: it is not drawn.
  statesStale = statesAsked;
  return true;
}

// Puts a record the server sent into a list of the states where the
// server's next state will have it. order: how the server orders the list,
// 'id' (the default: in place of the one with its id, a new one at the end),
// 'newest' (highest id first: a new one at the start) or 'changed' (latest
// change first: at the start either way).
function putStateRecord(list, record, order) {
  return putStateRecords(list, [record], order);
}

// The same for many records, in one pass over the list.
function putStateRecords(list, records, order) {
  if (!Array.isArray(list)) return false;
  var want = new Map();
  for (var k = 0; k < records.length; k++) {
    var r = records[k];
    if (!r || typeof r !== 'object' || !r.id) return false;
    want.set(Number(r.id), r);
  }
  var i, added;
  if (order === 'changed') {
    var w = 0;
    for (i = 0; i < list.length; i++) if (!(list[i] && want.has(Number(list[i].id)))) list[w++] = list[i];
    list.length = w;
    added = records;
  } else {
    for (i = 0; i < list.length; i++) {
      var id = list[i] && Number(list[i].id);
      if (want.has(id)) {
        list[i] = want.get(id);
        want.delete(id);
      }
    }
    added = records.filter(function (x) { return want.has(Number(x.id)); });
  }
  // Highest id first: the last one made leads.
  if (order === 'newest') list.splice.apply(list, [0, 0].concat(added.slice().reverse()));
  else if (order === 'changed') list.splice.apply(list, [0, 0].concat(added));
  else for (i = 0; i < added.length; i++) list.push(added[i]);
  return true;
}

// The patch of a save whose reply carries the stored record: it goes into
// the list `key` of the state that which() gives (order: see putStateRecord).
// A list that held nothing comes as null.
function recordPatch(which, key, order) {
  return function (reply) {
    var s = which();
    if (!s || !reply.record) return false;
    if (s[key] === null || s[key] === undefined) s[key] = [];
    return putStateRecord(s[key], reply.record, order);
  };
}

var refreshTimer = null, refreshFrame = false;

// Reads the states again without holding the user up: the page is
// usable meanwhile, and is drawn again once they are in (with the focus
// and caret kept in the page's text box).
function refreshBehind(frame) {
  refreshFrame = refreshFrame || !!frame;
  if (refreshTimer) return;
  refreshTimer = setTimeout(async function () {
    refreshTimer = null;
    var withFrame = refreshFrame;
    refreshFrame = false;
    var drawn;
    try {
      drawn = await fetchStates();
    } catch (e) {
      if (state.screen === 'app') toast(e.message, 'error');
      return;
    }
    if (!drawn || state.screen !== 'app') return;
    if (withFrame) renderShell();
    var at = document.activeElement;
    var content = elById('content');
    if (at && at.id && content && content.contains(at) && typeof at.value === 'string') redrawKeepingFocus(at.id);
    else renderPage();
  }, 0);
}

// A dialog's request, run once at a time from its button: on success the
// dialog closes, the states reload, the page redraws and done(reply) runs;
// on failure the server's message shows and the dialog stays open. With
// patch (see patchedFrom) the page is drawn from the reply first and the
// states reload behind it.
function commitDialog(button, work, done, patch) {
  return busyButton(button, async function () {
    var layer = topModal();
    var reply;
    try {
      reply = await work(layer);
    } catch (e) {
      if (e.conflict) await offerReload(e);
      else toast(e.message, 'error');
      return false;
    }
    if (layer && layer.isConnected) {
      if (topModal() === layer) closeModal(); else layer.remove();
    }
    var shown = patchedFrom(patch, reply);
    try {
      if (!shown) await refreshSilent();
      renderPage();
    } catch (e) {
      toast(e.message, 'error');
      return true;
    }
    done(reply);
    if (reply && reply.saveNotice) toast(reply.saveNotice, 'error');
    if (shown) refreshBehind();
    return true;
  });
}

// opts: question, message (the success toast), path (the route up to the
// kind, /api/delete/ when not given).
async function del(kind, id, opts) {
  var o = opts || {};
  if (!window.confirm(trText(o.question || 'Delete this record permanently?'))) return false;
  try {
    await api((o.path || '/api/delete/') + kind + '/' + encodeURIComponent(id), { method: 'DELETE' });
    await refreshSilent();
    renderPage();
    toast(o.message || 'Record deleted');
    return true;
  } catch (e) {
    toast(e.message, 'error');
    return false;
  }
}

// Uploads the file chosen in the topmost dialog's file field, if any.
async function uploadAttachment(kind, id) {
  var layer = topModal();
  var scope = layer || document;
  var input = scope.querySelector('#attachmentFile') || scope.querySelector('input[type=file]');
  if (!input || !input.files || !input.files.length) return null;
  var fd = new FormData();
  fd.append('file', input.files[0]);
  return api('/api/attachment?module=' + encodeURIComponent(kind) + '&id=' + encodeURIComponent(id),
    { method: 'POST', body: fd });
}

function saveBlob(blob, name) {
  var url = URL.createObjectURL(blob);
  var a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(function () { URL.revokeObjectURL(url); }, 1000);
}

async function fetchWithAuth(url) {
  return fetch(url, { headers: authHeaders() });
}

// The server's sentence of a refused file reply, or `fallback`.
async function fileReplyError(res, fallback) {
  var msg = '';
  try { var j = await res.json(); if (j && j.error) msg = String(j.error); } catch (e) { msg = ''; }
  toast(msg || fallback, 'error');
  return false;
}

async function downloadWithAuth(url, name) {
  try {
    var res = await fetchWithAuth(url);
    if (!res.ok) return fileReplyError(res, 'Download failed');
    saveBlob(await res.blob(), name);
    return true;
  } catch (e) {
    toast('Download failed', 'error');
    return false;
  }
}

async function downloadExport(kind) {
  try {
    var res = await fetchWithAuth('/api/export/' + kind);
    if (!res.ok) { toast('Export failed', 'error'); return false; }
    saveBlob(await res.blob(), kind + '_' + today() + '.csv');
    return true;
  } catch (e) {
    toast('Export failed', 'error');
    return false;
  }
}

// Types the browser may show inline in a window of this origin. Anything else
// (HTML, SVG, office files) is downloaded, so it can never run script here.
var INLINE_TYPES = ['application/pdf', 'image/png', 'image/jpeg', 'image/gif', 'image/webp', 'image/bmp'];

function fileNameFrom(res, url) {
  var cd = res.headers.get('content-disposition') || '';
  var m = /filename\*=UTF-8''([^;]+)/i.exec(cd) || /filename="((?:[^"\\]|\\.)*)"/i.exec(cd) || /filename=([^;]+)/i.exec(cd);
  var name = '';
  if (m) {
    try { name = decodeURIComponent(m[1]); } catch (e) { name = m[1]; }
    name = name.replace(/\\(.)/g, '$1').trim();
  }
  if (!name) {
    var path = String(url).split('?')[0].split('#')[0];
    var last = path.substring(path.lastIndexOf('/') + 1);
    try { name = decodeURIComponent(last); } catch (e) { name = last; }
  }
  return name.replace(/[\\/]/g, '_') || 'download';
}

async function openSecure(url) {
  try {
    var res = await fetchWithAuth(url);
    if (!res.ok) return fileReplyError(res, 'Unable to open file');
    var type = (res.headers.get('content-type') || '').split(';')[0].trim().toLowerCase();
    var data = await res.blob();
    if (INLINE_TYPES.indexOf(type) < 0) {
      saveBlob(data, fileNameFrom(res, url));
      return true;
    }
    var link = URL.createObjectURL(new Blob([data], { type: type }));
    window.open(link, '_blank', 'noopener');
    setTimeout(function () { URL.revokeObjectURL(link); }, 60000);
    return true;
  } catch (e) {
    toast('Unable to open file', 'error');
    return false;
  }
}

async function printWindow(url) {
  try {
    var res = await fetchWithAuth(url);
    if (!res.ok) { toast('Unable to create print view', 'error'); return false; }
    var html = await res.text();
    var w = window.open('', '_blank');
    if (!w) { toast('Unable to create print view', 'error'); return false; }
    w.document.open();
    w.document.write(html);
    w.document.close();
    return true;
  } catch (e) {
    toast('Unable to create print view', 'error');
    return false;
  }
}

/* ------------------------------------------------------------ state loading */

// A module store's state route that this build does not have yet answers the
// plain-text not-found reply, and one whose pages the role may not open
// answers 403; either way the module simply has no state. Every other
// failure fails the load.
async function moduleState(path) {
  if (!roleReadsState(path)) return undefined;
  try {
    return await api(path, { keep: true });
  } catch (e) {
    if ((e.status === 404 && !e.isJSON) || e.status === 403) return undefined;
    throw e;
  }
}

// The pages drawn from each module store's state: a role that opens none of
// them is refused that state, so it is not asked for.
var STATE_PAGES = {
  '/api/audit/state': ['gstcompanies', 'contractors', 'documentfiles', 'letters', 'gstreconcile', 'tds', 'tdsreceivable',
    'bankaudit', 'purchaseinvoices', 'leaves'],
  '/api/vault/state': ['vault', 'automation'],
  '/api/enterprise/state': ['docmaster', 'doccategories', 'docexpiry', 'docsearch', 'inwardletters', 'outwardletters',
    'lettersearch', 'purchaseinvoices', 'pagesetup', 'printers', 'printtemplates', 'auditlog']
};

function roleReadsState(path) {
  var pages = Object.prototype.hasOwnProperty.call(STATE_PAGES, path) ? STATE_PAGES[path] : null;
  return !pages || pages.some(roleMayOpen);
}

// Reads are numbered: one sent before a change the page made itself (or
// before a later read was taken in) answers with older states, and is
// dropped. Returns whether the states were taken in.
var statesAsked = 0, statesStale = 0;

async function fetchStates() {
  var mine = ++statesAsked;
  // Which module states the role reads follows from its role: a tab that
  // reopens with its stored token learns that from the main state first.
  var main = state.me ? null : await api('/api/state', { keep: true });
  if (main) state.me = main.me || null;
  var all = await Promise.all([
    main || api('/api/state', { keep: true }),
    moduleState('/api/audit/state'),
    moduleState('/api/vault/state'),
    moduleState('/api/enterprise/state')
  ]);
  if (mine <= statesStale) return false;
  statesStale = mine;
  state.data = all[0] || {};
  state.audit = all[1];
  state.vault = all[2];
  state.enterprise = all[3];
  state.me = state.data.me || null;
  return true;
}

async function loadApp() {
  await fetchStates();
  state.screen = 'app';
  renderShell();
  if (!allowedPage(state.page)) state.page = 'dashboard';
  renderPage();
}

async function refreshSilent() {
  await fetchStates();
}

// Frame and page drawn again from the states just read; a page that is no
// longer allowed gives way to the dashboard.
function redrawApp() {
  if (!allowedPage(state.page)) state.page = 'dashboard';
  renderShell();
  renderPage();
}

async function refreshData() {
  try {
    await fetchStates();
    redrawApp();
    toast('Data refreshed');
  } catch (e) {
    toast(e.message, 'error');
  }
}

function endSession() {
  setToken('');
  stateCopies = Object.create(null);
  // A read sent in the session that ended is not taken in.
  statesStale = statesAsked;
  state.data = null;
  state.audit = undefined;
  state.vault = undefined;
  state.enterprise = undefined;
  state.me = null;
  state.page = 'dashboard';
}

// Ends the session on the server too (the screen does not wait for it) and
// clears this browser's entry drafts, which stay on the server for their user.
function logout() {
  if (state.token) fetch('/api/logout', { method: 'POST', headers: authHeaders() }).catch(function () {});
  clearLocalDrafts();
  endSession();
  renderLogin();
}

function clearLocalDrafts() {
  try {
    var keys = [];
    for (var i = 0; i < localStorage.length; i++) {
      var k = localStorage.key(i);
      if (k && k.indexOf('qmk_gst_draft:') === 0) keys.push(k);
    }
    keys.forEach(function (k) { localStorage.removeItem(k); });
  } catch (e) { /* storage off: nothing kept */ }
}

