/* ------------------------------------------------------- sign-in screens */

function brandPanel() {
  return '<section class="brand-panel">' +
    '<div class="brand-mark">QMK</div>' +
    '<div class="brand-top"><img src="/assets/logo.png" alt="" width="54" height="54"><span>Quillmark</span></div>' +
    '<h2 class="brand-slogan"><span>One office.</span><span>Every record in its place.</span></h2>' +
    '<p class="brand-copy">Documents, certificates and renewals, staff and payroll, GST and TDS audit, ' +
    'letters and dispatch — kept on this computer, ready to print, export and back up.</p>' +
    '<div class="pills"><span>Offline Desktop</span><span>Secure Login</span><span>Print &amp; PDF</span>' +
    '<span>CSV Export</span><span>Backup &amp; Restore</span></div>' +
    '</section>';
}

function authLayout(card) {
  clearModals();
  elById('app').innerHTML = '<div class="auth">' + brandPanel() + '<section class="auth-side"><div class="auth-card">' +
    card + '</div></section></div>';
}

function authField(label, id, opt) {
  var o = opt || {};
  var input = o.area
    ? '<textarea id="' + id + '" rows="3" placeholder="' + esc(o.ph || '') + '"></textarea>'
    : '<input id="' + id + '" type="' + (o.type || 'text') + '" placeholder="' + esc(o.ph || '') + '"' +
      (o.auto ? ' autocomplete="' + o.auto + '"' : '') + '>';
  return '<div class="field' + (o.wide ? ' span2' : '') + '"><label for="' + id + '"' +
    (o.req ? ' class="req"' : '') + '>' + esc(label) + '</label>' + input + '</div>';
}

function passwordOK(p) {
  return p.length >= 8 && /[A-Z]/.test(p) && /[a-z]/.test(p) && /[0-9]/.test(p);
}

// Values entered so far in the setup wizard.
var setupData = { company: null, adminName: '', username: '', password: '' };

function renderSetup(step) {
  state.screen = 'setup';
  var marks = '<div class="steps">' +
    ['Company', 'Super Admin', 'Review'].map(function (name, i) {
      return '<div class="step' + (step >= i + 1 ? ' on' : '') + '"><span>' + (i + 1) + '</span>' + esc(name) + '</div>';
    }).join('<div class="step-line"></div>') + '</div>';
  var body = '';
  if (step === 1) {
    body = '<h2>Welcome to Quillmark</h2>' +
      '<p class="sub">Enter your company details. They appear on letters, slips and printed registers.</p>' +
      '<div class="grid g2">' +
      authField('Company Name', 'suName', { req: true, ph: 'e.g. Sharma Traders Pvt Ltd' }) +
      authField('Company Code', 'suCode', { ph: 'Optional' }) +
      authField('Phone', 'suPhone', {}) +
      authField('Email', 'suEmail', { type: 'email' }) +
      authField('Registered Office Address', 'suAddress', { req: true, area: true, wide: true }) +
      authField('PAN', 'suPan', {}) +
      authField('GSTIN', 'suGstin', {}) +
      authField('Website', 'suWebsite', { wide: true }) +
      '</div>' +
      '<div class="actions"><span></span><button type="button" class="btn primary" data-act="setupNext1">CONTINUE →</button></div>';
  } else if (step === 2) {
    body = '<h2>Create Super Admin</h2>' +
      '<p class="sub">This account manages users, settings and backups.</p>' +
      '<div class="grid g2">' +
      authField('Administrator Full Name', 'suAdmin', { req: true, wide: true, ph: 'Administrator name' }) +
      authField('Username', 'suUser', { req: true, wide: true, ph: 'minimum 4 characters', auto: 'username' }) +
      authField('Password', 'suPass', { req: true, type: 'password', ph: '8+ characters', auto: 'new-password' }) +
      authField('Confirm Password', 'suPass2', { req: true, type: 'password', auto: 'new-password' }) +
      '</div>' +
      '<div class="notice info">Use at least 8 characters with uppercase, lowercase and a number. No default password is created.</div>' +
      '<div class="actions"><button type="button" class="btn ghost" data-act="setupBack" data-step="1">← BACK</button>' +
      '<button type="button" class="btn primary" data-act="setupNext2">REVIEW SETUP →</button></div>';
  } else {
    var c = setupData.company || {};
    body = '<h2>Confirm Office Setup</h2>' +
      '<p class="sub">Check the details before the workspace is created.</p>' +
      '<dl class="summary">' +
      '<dt>Company</dt><dd>' + esc(c.name) + '</dd>' +
      '<dt>Company Code</dt><dd>' + (c.code ? esc(c.code) : 'Not set') + '</dd>' +
      '<dt>Administrator</dt><dd>' + esc(setupData.adminName) + '</dd>' +
      '<dt>Username</dt><dd>' + esc(setupData.username) + '</dd>' +
      '</dl>' +
      '<div class="notice info">The software will start with an offline local database. Existing data is never overwritten by an update.</div>' +
      '<div class="actions"><button type="button" class="btn ghost" data-act="setupBack" data-step="2">← BACK</button>' +
      '<button type="button" class="btn primary" data-act="setupComplete">COMPLETE SETUP</button></div>';
  }
  authLayout(marks + body);
  var first = elById(step === 1 ? 'suName' : step === 2 ? 'suAdmin' : '');
  if (first) focusSoon(first, elById('app'), 50);
}

function setupNext1() {
  var company = {
    name: val('suName'), code: val('suCode'), address: rawVal('suAddress').trim(), phone: val('suPhone'),
    email: val('suEmail'), website: val('suWebsite'), pan: val('suPan'), gstin: val('suGstin'),
    logo: '', refPrefix: 'LTR', dispPrefix: 'DSP', language: 'English'
  };
  if (!company.name || !company.address) {
    toast('Company name and address are required', 'error');
    return;
  }
  setupData.company = company;
  renderSetup(2);
}

function setupNext2() {
  var name = val('suAdmin'), user = val('suUser'), p1 = rawVal('suPass'), p2 = rawVal('suPass2');
  if (!name || user.length < 4) { toast('Enter administrator name and valid username', 'error'); return; }
  if (p1 !== p2) { toast('Passwords do not match', 'error'); return; }
  if (!passwordOK(p1)) { toast('Use 8+ characters with uppercase, lowercase and number', 'error'); return; }
  setupData.adminName = name;
  setupData.username = user;
  setupData.password = p1;
  renderSetup(3);
}

async function setupComplete(button) {
  await busyButton(button, async function () {
    try {
      await api('/api/setup', {
        method: 'POST',
        body: { company: setupData.company, adminName: setupData.adminName, username: setupData.username, password: setupData.password }
      });
    } catch (e) {
      toast(e.message, 'error');
      return;
    }
    setupData = { company: null, adminName: '', username: '', password: '' };
    if (state.bootstrap) state.bootstrap.initialized = true;
    toast('Quillmark setup completed');
    // The button stays disabled until the sign-in screen replaces it.
    await new Promise(function (r) { setTimeout(r, 500); });
    renderLogin();
  });
}

function renderLogin() {
  state.screen = 'login';
  var version = (state.bootstrap && state.bootstrap.version) || '3.0.4';
  authLayout(
    '<h2>Welcome Back</h2>' +
    '<p class="sub">Sign in to manage your complete office operations.</p>' +
    '<div class="field"><label for="loginUser">Username</label>' +
    '<input id="loginUser" type="text" placeholder="Enter username" autocomplete="username"></div>' +
    '<div class="field"><label for="loginPass">Password</label><div class="pass-wrap">' +
    '<input id="loginPass" type="password" placeholder="Enter password" autocomplete="current-password">' +
    '<button type="button" class="pass-toggle" data-act="togglePass" data-target="loginPass" aria-pressed="false">SHOW</button>' +
    '</div></div>' +
    '<div class="login-msg" id="loginMsg" role="alert"></div>' +
    '<button type="button" class="btn primary block" id="loginBtn" data-act="login">SIGN IN</button>' +
    '<button type="button" class="btn outline block" data-act="showCreateUser">＋ CREATE NEW USER</button>' +
    '<div class="notice info"><b>Forgot your password?</b> ' +
    'Verify the saved company details to create a new Admin user. Existing records will remain safe.</div>' +
    '<div class="auth-foot">Version ' + esc(version) + ' • Offline local workspace</div>'
  );
  translateScope(elById('app'));
  focusSoon(elById('loginUser'), elById('app'), 50);
}

var loginRunning = false;

async function submitLogin() {
  if (loginRunning || state.screen !== 'login') return;
  var username = val('loginUser'), password = rawVal('loginPass');
  if (!username || !password) { toast('Enter username and password', 'error'); return; }
  var button = elById('loginBtn');
  loginRunning = true;
  if (button) button.disabled = true;
  try {
    var reply;
    try {
      reply = await api('/api/login', { method: 'POST', body: { username: username, password: password } });
    } catch (e) {
      var msg = elById('loginMsg');
      if (msg) msg.textContent = e.message;
      return;
    }
    setToken(reply.token);
    state.me = reply.user || null;
    state.page = 'dashboard';
    try {
      await loadApp();
    } catch (e) {
      toast(e.message, 'error');
    }
  } finally {
    loginRunning = false;
    if (button && button.isConnected) button.disabled = false;
  }
}

function renderCreateUser() {
  state.screen = 'create';
  authLayout(
    '<h2>Create New User</h2>' +
    '<p class="sub">Verify the saved company details to recover access or add a new operator.</p>' +
    '<div class="grid g2">' +
    authField('Saved Company Name', 'cuCompany', { req: true, wide: true, ph: 'Enter the exact name saved in Settings' }) +
    authField('Company Verification', 'cuVerify', { req: true, wide: true, ph: 'PAN / GSTIN / Phone / Code / Email' }) +
    authField('Recovery Code', 'cuCode', { req: true, wide: true, ph: 'From the recovery code file', auto: 'off' }) +
    '<div id="cuCodeNote" class="span2"></div>' +
    authField('Full Name', 'cuName', { req: true, ph: 'New user full name' }) +
    authField('New Username', 'cuUser', { req: true, ph: 'minimum 4 characters', auto: 'off' }) +
    authField('New Password', 'cuPass', { req: true, type: 'password', ph: '8+ chars', auto: 'new-password' }) +
    authField('Confirm Password', 'cuPass2', { req: true, type: 'password', auto: 'new-password' }) +
    '</div>' +
    '<div class="notice warn">Any one saved value — PAN, GSTIN, phone number, company code or email — verifies the company. ' +
    'The new account is created with the Admin role.</div>' +
    '<div id="cuResult"></div>' +
    '<div class="actions"><button type="button" class="btn ghost" data-act="showLogin">← BACK TO LOGIN</button>' +
    '<button type="button" class="btn primary" data-act="createUser">CREATE USER</button></div>'
  );
  translateScope(elById('app'));
  focusSoon(elById('cuCompany'), elById('app'), 50);
  requestRecoveryCode();
}

// Recovery proves the person is at this computer: the server writes a
// one-time code into a file that only this computer's user can open.
async function requestRecoveryCode(button) {
  var note = elById('cuCodeNote');
  if (!note) return;
  try {
    var reply = await api('/api/recovery/code', { method: 'POST' });
    note.innerHTML = '<div class="notice info"><div>A one-time recovery code has been written to this file in the Quillmark data folder on this computer:</div>' +
      '<div class="code-path"><code>' + esc(reply && reply.file) + '</code></div>' +
      '<div>Open the file and type the code it holds. The code works once, within ' + esc(reply && reply.validMinutes) + ' minutes.</div>' +
      '<div><button type="button" class="link-btn" data-act="newRecoveryCode">Write a new code</button></div></div>';
  } catch (e) {
    note.innerHTML = '<div class="notice error">' + esc(e.message) + '</div>';
  }
  translateScope(note);
  if (button) toast('A new recovery code has been written');
}

async function createUser(button) {
  var p1 = rawVal('cuPass'), p2 = rawVal('cuPass2');
  var body = { companyName: val('cuCompany'), verification: val('cuVerify'), recoveryCode: val('cuCode'),
    fullName: val('cuName'), username: val('cuUser'), password: p1 };
  if (p1 !== p2) { toast('Passwords do not match', 'error'); return; }
  if (!body.companyName || !body.verification || !body.recoveryCode || !body.fullName || body.username.length < 4) {
    toast('Fill all required details', 'error');
    return;
  }
  if (!passwordOK(p1)) { toast('Use 8+ characters with uppercase, lowercase and number', 'error'); return; }
  await busyButton(button, async function () {
    var reply;
    try {
      reply = await api('/api/recovery/create-user', { method: 'POST', body: body });
    } catch (e) {
      toast(e.message, 'error');
      return;
    }
    var out = elById('cuResult');
    if (out) {
      out.innerHTML = '<div class="notice success"><b>User created successfully.</b>' +
        '<div>Username: <b>' + esc(reply && reply.username) + '</b> • Role: <b>' + esc(reply && reply.role) + '</b></div>' +
        '<div>Select Back to Login and sign in with the new password.</div></div>';
    }
    toast('New user created');
  });
}

function renderReset() {
  state.screen = 'reset';
  authLayout(
    '<h2>Reset Super Admin Password</h2>' +
    '<p class="sub">Recovery mode changes only the Super Admin password. Office records remain safe.</p>' +
    authField('Super Admin Username', 'rsUser', { req: true, ph: 'Enter existing username', auto: 'username' }) +
    authField('Recovery Code', 'rsCode', { req: true, ph: 'From the recovery code file', auto: 'off' }) +
    '<div id="cuCodeNote"></div>' +
    authField('New Password', 'rsPass', { req: true, type: 'password', auto: 'new-password' }) +
    authField('Confirm Password', 'rsPass2', { req: true, type: 'password', auto: 'new-password' }) +
    '<div class="notice info">Use at least 8 characters with uppercase, lowercase and number.</div>' +
    '<div id="rsResult" class="login-msg"></div>' +
    '<button type="button" class="btn primary block" data-act="resetAdmin">RESET PASSWORD</button>'
  );
  translateScope(elById('app'));
  focusSoon(elById('rsUser'), elById('app'), 50);
  requestRecoveryCode();
}

async function resetAdmin(button) {
  var p1 = rawVal('rsPass'), p2 = rawVal('rsPass2');
  if (p1 !== p2) { toast('Passwords do not match', 'error'); return; }
  await busyButton(button, async function () {
    try {
      await api('/api/reset-admin', { method: 'POST', body: { username: val('rsUser'), password: p1, recoveryCode: val('rsCode') } });
    } catch (e) {
      toast(e.message, 'error');
      return;
    }
    var out = elById('rsResult');
    if (out) {
      out.className = 'notice success';
      out.textContent = 'Password reset completed. Sign in with the new password.';
    }
    toast('Super Admin password reset');
    // Reset mode has ended: the program is as after a normal start.
    setTimeout(boot, 1500);
  });
}

function renderFailure(message) {
  state.screen = 'failed';
  clearModals();
  elById('app').innerHTML = '<div class="fail-panel"><div class="fail-badge">!</div><h2>Unable to start</h2>' +
    '<p>' + esc(message) + '</p></div>';
}

