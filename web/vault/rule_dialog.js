/* ---------------------------------------------------------- rule dialog */

function vaultRuleModal(id) {
  var stored = id ? byId(vaultList('rules'), id) : null;
  var r = stored || { id: 0, category: 'Electricity Bills', frequency: 'Monthly', enabled: true };
  var html = '<div class="grid g2">' +
    fText('Rule Name', 'vrName', r.name, { req: true, span: 'all' }) +
    fSelect('Document Category', 'vrCategory', VAULT_CATEGORIES, r.category, { req: true }) +
    fSelect('Frequency', 'vrFrequency', ['Monthly'], r.frequency) +
    fText('Due Day', 'vrDueDay', Number(r.dueDay) || 15, { type: 'number', min: 1, attrs: ' max="31" step="1"' }) +
    fText('Reminder Days', 'vrReminderDays', Number(r.reminderDays) || 5, { type: 'number', min: 0, step: '1' }) +
    fSelect('Status', 'vrStatus', ['Enabled', 'Disabled'], r.enabled ? 'Enabled' : 'Disabled') +
    fArea('Notes', 'vrNotes', r.notes) +
    '</div>' + dialogActions(primaryBtn('Save Rule', 'vaultRuleSave', stored ? stored.id : 0));
  modal(stored ? 'Edit Automation Rule' : 'Add Automation Rule', html);
}

function vaultRuleSave(b) {
  var body = {
    id: idOf(b), name: val('vrName'), category: val('vrCategory'), frequency: val('vrFrequency'),
    dueDay: Math.round(num('vrDueDay')), reminderDays: Math.round(num('vrReminderDays')),
    enabled: val('vrStatus') === 'Enabled', notes: val('vrNotes'), createdAt: '', updatedAt: ''
  };
  return saveRecord('vault-rule', body, null, { path: '/api/vault/save/rule', message: 'Automation rule saved' });
}

