/* ------------------------------------------- users, backup and about pages */

var USER_ROLES = ['Super Admin', 'Admin', 'Accounts', 'HR', 'Store / Dispatch', 'Management'];

function isSuperAdmin() {
  return roleIn(['Super Admin']);
}

// Each role its own colour, so the list of users reads at a glance.
var ROLE_BADGES = { 'Super Admin': 'navy', 'Admin': 'blue', 'Accounts': 'green', 'HR': 'amber', 'Store / Dispatch': 'grey',
  'Management': 'red' };

function roleBadge(role) {
  var cls = Object.prototype.hasOwnProperty.call(ROLE_BADGES, role) ? ROLE_BADGES[role] : 'navy';
  return '<span class="badge ' + cls + '">' + esc(role) + '</span>';
}

function usersPage() {
  var users = asList(state.data && state.data.users);
  var me = state.me || {};
  var rows = users.map(function (u) {
    var own = me.id !== undefined && Number(u.id) === Number(me.id);
    return [
      '<span class="strong">' + esc(u.fullName) + '</span>',
      esc(u.username),
      roleBadge(u.role),
      badge(u.active ? 'Active' : 'Inactive'),
      esc(dateFmt(u.lastLogin)),
      '<div class="row-actions"><button type="button" class="btn small" data-act="editUser" data-id="' + esc(u.id) + '">Edit</button>' +
        (own ? '' : '<button type="button" class="btn small danger" data-act="deleteUser" data-id="' + esc(u.id) + '">Delete</button>') +
      '</div>'
    ];
  });
  return pageHead('Users & Roles', 'Create role-based accounts for Admin, HR, Store and Management.',
      isSuperAdmin() ? '<button type="button" class="btn primary" data-act="addUser">+ Add User</button>' : '') +
    tableCard(['Full Name', 'Username', 'Role', 'Status', 'Last Login', 'Actions'], rows, users.length);
}

function userModal(id) {
  var user = id ? byId(state.data && state.data.users, id) : null;
  var u = user || {};
  var editing = !!user;
  modal(editing ? 'Edit User' : 'Add User',
    '<div class="grid g2">' +
      '<div class="field"><label for="uFullName" class="req">Full Name</label>' +
        '<input id="uFullName" type="text" value="' + esc(u.fullName) + '"></div>' +
      '<div class="field"><label for="uUsername" class="req">Username</label>' +
        '<input id="uUsername" type="text" autocomplete="off" value="' + esc(u.username) + '"></div>' +
      '<div class="field"><label for="uRole">Role</label><select id="uRole">' +
        opts(USER_ROLES, editing ? u.role : 'Admin') + '</select></div>' +
      '<div class="field"><label for="uStatus">Status</label><select id="uStatus">' +
        opts(['Active', 'Inactive'], editing && u.active === false ? 'Inactive' : 'Active') + '</select></div>' +
      '<div class="field span2"><label for="uPassword">' +
        (editing ? 'New Password (leave blank to keep current)' : 'Password') + '</label>' +
        '<input id="uPassword" type="password" autocomplete="new-password" placeholder="8+ chars, uppercase, lowercase, number"></div>' +
    '</div>' +
    '<div class="modal-foot"><button type="button" class="btn" data-close-modal>Cancel</button>' +
      '<button type="button" class="btn primary" data-act="saveUser" data-id="' + esc(editing ? u.id : 0) + '">Save User</button></div>')
    .setAttribute('data-enter-submits', '');
}

function saveUser(button) {
  return saveRecord('users', {
    id: Number(button.getAttribute('data-id')) || 0,
    fullName: val('uFullName'),
    username: val('uUsername'),
    password: rawVal('uPassword'),
    role: val('uRole'),
    active: val('uStatus') === 'Active'
  });
}

function productCard(lines) {
  return '<div class="product-card"><img src="/assets/logo.png" alt="" width="58" height="58">' +
    '<div class="product-text"><div class="product-kicker">PRODUCT</div><div class="product-name">Quillmark</div>' +
    lines + '</div></div>';
}

function versionLine() {
  return '<span>Version ' + esc((state.data && state.data.version) || '') + '</span>';
}

function backupPage() {
  var d = state.data || {};
  return pageHead('Backup & Restore', 'Protect office data, audit records and all stored document PDFs with complete ZIP backups.', '') +
    '<div class="grid g2 backup-grid">' +
      '<div class="panel"><h3>Create Complete Backup</h3>' +
        '<p class="muted">Includes office database, GST/TDS audit data, purchase invoice PDFs, document versions, ' +
        'inward/outward letters, page/printer settings, audit logs and all attachments.</p>' +
        '<button type="button" class="btn primary" data-act="createBackup">Create Backup Now</button>' +
        '<div class="work-progress" id="backupProgress" role="status" hidden></div></div>' +
      '<div class="panel"><h3>Restore Backup</h3>' +
        '<p class="muted">Restoring replaces current records. Create a fresh backup before continuing. Large vault backups are supported.</p>' +
        '<div class="restore-row"><input id="restoreFile" type="file" accept=".zip" aria-label="Backup ZIP to restore">' +
        '<button type="button" class="btn danger" data-act="restoreBackup">Restore Selected Backup</button></div>' +
        '<div class="work-progress" id="restoreProgress" role="status" hidden></div></div>' +
    '</div>' +
    '<div class="panel"><h3>Data Storage Location</h3>' +
      '<div class="path-box" id="dataDirPath">' + esc(d.dataDir) + '</div>' +
      '<button type="button" class="btn" data-act="openDataFolder">Open Data Folder</button></div>' +
    productCard('<div class="product-edition">Offline Office Edition</div>' +
      '<div class="product-line">Local database • Document vault • Secure login • Unlimited records • Backup &amp; restore</div>' +
      '<div class="product-line">' + versionLine() + '<span> • </span><span>' + esc(d.company && d.company.name) + '</span></div>');
}

async function openDataFolder() {
  try {
    await api('/api/data-folder', { method: 'POST' });
  } catch (e) {
    toast(e.message, 'error');
  }
}

// A line under a button for long work: what runs and how far it is.
function showProgress(id, text, percent) {
  var box = elById(id);
  if (!box) return;
  if (text === null) { box.hidden = true; box.textContent = ''; return; }
  box.hidden = false;
  var figure = typeof percent === 'number' && percent >= 0 ? ' ' + Math.min(100, Math.round(percent)) + '%' : '';
  box.innerHTML = '<span class="work-text">' + esc(trText(text)) + esc(figure) + '</span>' +
    '<progress max="100"' + (figure ? ' value="' + Math.min(100, Math.round(percent)) + '"' : '') + '></progress>';
}

// Asks the server how far its backup or restore is until stop() is called.
function watchProgress(key, onFigure) {
  var stopped = false;
  var timer = null;
  async function poll() {
    try {
      var reply = await api('/api/backup/progress');
      if (!stopped && reply && reply[key] >= 0) onFigure(reply[key]);
    } catch (e) { /* the work's own reply says what went wrong */ }
    if (!stopped) timer = setTimeout(poll, 700);
  }
  timer = setTimeout(poll, 300);
  return function stop() { stopped = true; clearTimeout(timer); };
}

// A form sent with the share of it sent so far heard; the reply as api()
// gives it, or an error with the server's sentence.
function sendWithProgress(path, form, onSent) {
  return new Promise(function (resolve, reject) {
    var xhr = new XMLHttpRequest();
    xhr.open('POST', path);
    var headers = authHeaders();
    Object.keys(headers).forEach(function (k) { xhr.setRequestHeader(k, headers[k]); });
    xhr.upload.onprogress = function (e) { if (e.lengthComputable) onSent(100 * e.loaded / e.total); };
    xhr.onerror = function () { reject(ApiError('Request failed', 0, false)); };
    xhr.onload = function () {
      var payload = null;
      try { payload = JSON.parse(xhr.responseText); } catch (e) { payload = null; }
      if (xhr.status >= 200 && xhr.status < 300) { resolve(payload); return; }
      var msg = payload && payload.error ? String(payload.error) : 'Request failed (' + xhr.status + ')';
      reject(ApiError(msg, xhr.status, !!payload));
    };
    xhr.send(form);
  });
}

async function createBackup(button) {
  await busyButton(button, async function () {
    var reply;
    showProgress('backupProgress', 'Creating backup...', 0);
    var stop = watchProgress('backupPercent', function (p) { showProgress('backupProgress', 'Creating backup...', p); });
    try {
      reply = await api('/api/backup', { method: 'POST' });
    } catch (e) {
      toast(e.message, 'error');
      return;
    } finally {
      stop();
      showProgress('backupProgress', null);
    }
    toast('Backup created: ' + plainText(reply && reply.filename));
    setTimeout(openDataFolder, 500);
  });
}

async function restoreBackup(button) {
  var input = elById('restoreFile');
  var file = input && input.files && input.files[0];
  if (!file) { toast('Select a backup ZIP file', 'error'); return; }
  if (!window.confirm(trText('Restore backup and replace current data?'))) return;
  await busyButton(button, async function () {
    var fd = new FormData();
    fd.append('file', file);
    var reply;
    var sent = false;
    showProgress('restoreProgress', 'Sending backup...', 0);
    var stop = watchProgress('restorePercent', function (p) {
      if (sent) showProgress('restoreProgress', 'Restoring...', p);
    });
    try {
      reply = await sendWithProgress('/api/restore', fd, function (p) {
        if (p >= 100) { sent = true; showProgress('restoreProgress', 'Restoring...', 0); }
        else showProgress('restoreProgress', 'Sending backup...', p);
      });
      await refreshSilent();
    } catch (e) {
      toast(e.message, 'error');
      return;
    } finally {
      stop();
      showProgress('restoreProgress', null);
    }
    // The restored settings and language may differ: the frame follows them,
    // as after a settings save.
    redrawApp();
    var restored = reply && typeof reply.filesRestored === 'number' ? reply.filesRestored : 0;
    var left = reply && typeof reply.olderFilesLeft === 'number' ? reply.olderFilesLeft : 0;
    toast(trText('Backup restored successfully') + ': ' + restored + ' ' + trText('files restored') +
      (left ? ', ' + left + ' ' + trText('older files left in the data folder') : ''));
    // Files renamed for this system's file names: too long for a toast.
    if (reply && reply.renamed) window.alert(reply.renamed);
  });
}

var ABOUT_MODULES = [
  '✓ Secure first-time setup and role login',
  '✓ Central office dashboard and alerts',
  '✓ Document & letter register with attachments',
  '✓ Certificate expiry and renewal history',
  '✓ Employee and attendance management',
  '✓ Professional salary slip print/PDF',
  '✓ Dispatch and transport tracking',
  '✓ CSV reports, backup and restore'
];

function aboutPage() {
  var d = state.data || {};
  return pageHead('About Quillmark', 'The offline office workspace: what it includes and where its data lives.', '') +
    productCard('<div class="product-line">' + versionLine() + '</div>' +
      '<div class="product-line">Document, Compliance, Attendance, Payroll &amp; Dispatch Management System</div>') +
    '<div class="grid g2">' +
      '<div class="panel"><h3>Included Modules</h3><ul class="tick-list">' +
        ABOUT_MODULES.map(function (m) { return '<li>' + esc(m) + '</li>'; }).join('') + '</ul></div>' +
      '<div>' +
        '<div class="panel"><h3>Company Data</h3><div class="path-box">' + esc(d.dataDir || 'The Quillmark data folder of this computer') + '</div>' +
          '<p class="muted">All business data stays in this folder on this computer, outside the program files, ' +
          'so updating or reinstalling the program leaves it in place.</p></div>' +
        '<div class="panel"><h3>Support Publisher</h3><p class="strong">Tarnwell Software</p>' +
          '<p class="muted">Quillmark is published and supported by Tarnwell Software.</p>' +
          '<p class="muted">For help, contact your office administrator.</p></div>' +
      '</div>' +
    '</div>';
}

registerActions({
  addUser: function () { userModal(0); },
  editUser: function (b) { userModal(Number(b.getAttribute('data-id'))); },
  deleteUser: function (b) { return del('users', Number(b.getAttribute('data-id'))); },
  saveUser: function (b) { return saveUser(b); },
  createBackup: function (b) { return createBackup(b); },
  restoreBackup: function (b) { return restoreBackup(b); },
  openDataFolder: function (b) { return busyButton(b, openDataFolder); }
});
