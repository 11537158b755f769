/* Quillmark interface shell: client state, API client, sign-in screens,
   the application frame, navigation tables and the helpers every page uses.
   Plain script (no modules): everything declared here is shared with the
   page scripts that load after it. */
'use strict';

/* ------------------------------------------------------------------ state */

var state = {
  token: readStoredToken(),
  bootstrap: null,
  data: null,
  audit: undefined,
  vault: undefined,
  enterprise: undefined,
  me: null,
  page: 'dashboard',
  screen: ''
};

// Shared search text of the current page; every move to another page clears it.
var pageSearch = '';

// Set by a page that must act before its dialog closes (the GST entry draft
// session): called by closeModal before the layer goes; returning true makes
// closeModal redraw the page afterwards.
var modalCloseHook = null;

// Click actions of page markup: <button data-act="name" data-id="7">. Pages add
// theirs with registerActions; record data never goes into inline handlers.
var ACTIONS = Object.create(null);

function readStoredToken() {
  try { return sessionStorage.getItem('qmk_token') || ''; } catch (e) { return ''; }
}

function setToken(token) {
  state.token = token || '';
  try {
    if (state.token) sessionStorage.setItem('qmk_token', state.token);
    else sessionStorage.removeItem('qmk_token');
  } catch (e) { /* storage unavailable: the token lives in memory only */ }
}

