/* ------------------------------------------------------- access and frame */

// Whether the role's page table holds the page, module switches aside. The
// table is the server's own, handed over in the bootstrap reply, so the side
// bar offers exactly the pages whose data the server lets the role read; a
// role it does not name opens none, and "*" opens every page.
function roleMayOpen(page) {
  var me = state.me;
  if (!me) return false;
  var table = (state.bootstrap && state.bootstrap.rolePages) || {};
  var pages = Object.prototype.hasOwnProperty.call(table, me.role) ? table[me.role] : null;
  return Array.isArray(pages) && (pages.indexOf('*') >= 0 || pages.indexOf(page) >= 0);
}

function allowedPage(page) {
  if (!roleMayOpen(page)) return false;
  var sw = Object.prototype.hasOwnProperty.call(modulePageMap, page) ? modulePageMap[page] : '';
  var settings = (state.data && state.data.settings) || {};
  if (sw && settings[sw] === false) return false;
  return true;
}

function pageDrawer(page) {
  var d = Object.prototype.hasOwnProperty.call(PAGE_DRAW, page) ? PAGE_DRAW[page] : null;
  if (!d) return null;
  var fn = globalThis[d[0]];
  if (typeof fn !== 'function') return null;
  return function () { return fn.apply(null, d.slice(1)); };
}

function go(page) {
  if (!allowedPage(page)) {
    toast('Your role cannot access this module', 'error');
    return;
  }
  state.page = page;
  pageSearch = '';
  renderPage();
  var content = elById('content');
  if (content) content.scrollTop = 0;
}

function setActive() {
  document.querySelectorAll('#sidebar [data-go]').forEach(function (b) {
    b.classList.toggle('active', b.getAttribute('data-go') === state.page);
  });
  var title = elById('pageTitle');
  if (title) {
    title.textContent = Object.prototype.hasOwnProperty.call(pageTitles, state.page) ? pageTitles[state.page] : 'Quillmark';
  }
}

function alertCount() {
  if (typeof getAlerts !== 'function') return 0;
  try { return asList(getAlerts()).length; } catch (e) { return 0; }
}

function renderPage() {
  var content = elById('content');
  if (!content) return;
  setActive();
  var bell = elById('bellCount');
  if (bell) {
    var n = alertCount();
    bell.textContent = String(n);
    bell.classList.toggle('zero', n === 0);
    // The count is part of the bell's name, not only of its picture.
    var label = trText('Issue Centre') + ': ' + n + ' ' + trText(n === 1 ? 'alert' : 'alerts');
    bell.parentNode.setAttribute('aria-label', label);
    bell.parentNode.setAttribute('title', label);
  }
  var draw = pageDrawer(state.page) || pageDrawer('dashboard');
  content.innerHTML = '';
  if (draw) {
    var out = draw();
    if (typeof out === 'string') content.innerHTML = out;
  }
  translateScope(content);
  translateScope(elById('sidebar'));
  translateScope(elById('topbar'));
}

function navMarkup() {
  var html = '';
  var lastGroup = null;
  NAV.forEach(function (n) {
    if (!allowedPage(n.key) || !pageDrawer(n.key)) return;
    if (n.group !== lastGroup) {
      html += '<div class="nav-group">' + esc(n.group) + '</div>';
      lastGroup = n.group;
    }
    html += '<button type="button" class="nav-item" data-go="' + esc(n.key) + '" title="' + esc(n.label) + '">' +
      '<span class="nav-icon">' + esc(n.icon) + '</span><span class="nav-label">' + esc(n.label) + '</span></button>';
  });
  return html;
}

function longToday() {
  return new Date().toLocaleDateString(uiLocale(), { weekday: 'long', day: '2-digit', month: 'long', year: 'numeric' });
}

function renderShell() {
  var me = state.me || {};
  // The bell opens the Issue Centre once its page script is loaded.
  var bellOff = pageDrawer('notifications') ? '' : ' disabled';
  var root = elById('app');
  root.innerHTML =
    '<div class="shell">' +
      '<aside class="sidebar" id="sidebar">' +
        '<div class="side-brand"><img src="/assets/logo.png" alt="" width="38" height="38"><span>Quillmark</span></div>' +
        '<nav class="side-nav" id="sideNav">' + navMarkup() + '</nav>' +
        '<div class="side-user">' +
          '<div class="avatar">' + esc(userInitials(me.fullName || me.username)) + '</div>' +
          '<div class="side-user-text"><div class="side-user-name" title="' + esc(me.fullName || me.username) + '">' +
          esc(me.fullName || me.username) + '</div>' +
          '<div class="side-user-role">' + esc(me.role) + '</div></div>' +
          '<button type="button" class="btn-signout" data-act="logout" title="Sign Out">Sign Out</button>' +
        '</div>' +
      '</aside>' +
      '<div class="work">' +
        '<header class="topbar" id="topbar">' +
          '<h1 id="pageTitle" class="top-title">Quillmark</h1>' +
          '<div class="top-tools">' +
            '<span class="date-chip">' + esc(longToday()) + '</span>' +
            '<button type="button" class="bell" data-go="notifications" aria-label="Issue Centre" title="Issue Centre"' +
              bellOff + '>' +
              '<svg class="bell-icon" viewBox="0 0 24 24" aria-hidden="true"><path d="M12 3a6 6 0 0 0-6 6v3.6L4.3 15.4A1 1 0 0 0 5.2 17h13.6a1 1 0 0 0 .9-1.6L18 12.6V9a6 6 0 0 0-6-6Zm0 19a2.5 2.5 0 0 0 2.4-2h-4.8A2.5 2.5 0 0 0 12 22Z"/></svg><span class="bell-count" id="bellCount">0</span></button>' +
          '</div>' +
        '</header>' +
        '<main class="content" id="content"></main>' +
      '</div>' +
    '</div>';
  translateScope(root);
}

function userInitials(name) {
  var parts = String(name || '').trim().split(/\s+/).filter(Boolean);
  if (!parts.length) return '?';
  return (parts[0][0] + (parts.length > 1 ? parts[parts.length - 1][0] : '')).toUpperCase();
}

