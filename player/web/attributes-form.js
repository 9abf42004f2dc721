// The export's attributes dialog as a form over the player, for the page in
// a browser (bridge.js loads it when the host asks for the form). The host
// keeps the dialog's rules (host/browser/AttributesForm): each action goes
// to it with the texts as they are, and its answer is the binding list
// anew. Adding a binding first shows the rubricator's items to choose from.
(function () {
  'use strict';

  function el(tag, attrs, children) {
    const e = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) {
      if (k === 'text') e.textContent = attrs[k];
      else if (k === 'style') e.style.cssText = attrs[k];
      else e.setAttribute(k, attrs[k]);
    });
    (children || []).forEach(function (c) { e.appendChild(c); });
    return e;
  }

  const OVERLAY = 'position:fixed;inset:0;background:rgba(0,0,0,0.35);display:flex;align-items:center;' +
    'justify-content:center;z-index:10;font:13px "DejaVu Sans",sans-serif';
  const BOX = 'background:#f0f0f0;border:1px solid #888;box-shadow:0 2px 12px rgba(0,0,0,.4);padding:0 0 10px;' +
    'min-width:460px;max-width:90vw;max-height:90vh;display:flex;flex-direction:column';
  const CAPTION = 'background:#dde4ee;padding:6px 10px;font-weight:bold;margin-bottom:8px';

  function dialog(caption, id) {
    const box = el('div', { role: 'dialog', 'aria-modal': 'true', 'aria-label': caption, id: id, style: BOX },
      [el('div', { text: caption, style: CAPTION })]);
    const overlay = el('div', { style: OVERLAY }, [box]);
    document.body.appendChild(overlay);
    return { overlay: overlay, box: box };
  }

  function buttons(okText, cancelText, onOk, onCancel) {
    const ok = el('button', { type: 'button', text: okText, 'data-role': 'ok' });
    const cancel = el('button', { type: 'button', text: cancelText, 'data-role': 'cancel' });
    ok.addEventListener('click', onOk);
    cancel.addEventListener('click', onCancel);
    return el('div', { style: 'display:flex;justify-content:flex-end;gap:6px;padding:8px 10px 0' }, [ok, cancel]);
  }

  // The item selection: the rubricator's items in document order, indented
  // by depth. Done(index) with the chosen item, or nothing when cancelled.
  function pick(form, done) {
    const d = dialog(form.pickerCaption, 'tavrin-picker');
    const list = el('div', { role: 'tree', tabindex: '0',
      style: 'background:#fff;border:1px solid #aaa;margin:0 10px;overflow:auto;height:300px' });
    let chosen = form.tree.length > 0 ? 0 : -1;
    const rows = form.tree.map(function (item, i) {
      const row = el('div', { role: 'treeitem', 'data-index': String(i), text: item.text,
        style: 'padding:1px 4px 1px ' + (4 + 16 * item.depth) + 'px;cursor:default;white-space:nowrap' });
      row.addEventListener('click', function () { chosen = i; paint(); });
      row.addEventListener('dblclick', function () { chosen = i; finish(true); });
      list.appendChild(row);
      return row;
    });
    function paint() {
      rows.forEach(function (r, i) {
        r.style.background = i === chosen ? '#3874d8' : '';
        r.style.color = i === chosen ? '#fff' : '';
        r.setAttribute('aria-selected', i === chosen ? 'true' : 'false');
      });
    }
    function finish(ok) {
      d.overlay.remove();
      done(ok ? chosen : null);
    }
    list.addEventListener('keydown', function (e) {
      if (e.key === 'ArrowDown' && chosen < rows.length - 1) { chosen++; paint(); e.preventDefault(); }
      if (e.key === 'ArrowUp' && chosen > 0) { chosen--; paint(); e.preventDefault(); }
      if (e.key === 'Enter') finish(true);
      if (e.key === 'Escape') finish(false);
    });
    d.box.appendChild(list);
    d.box.appendChild(buttons(form.ok, form.cancel, function () { finish(true); }, function () { finish(false); }));
    paint();
    list.focus();
  }

  function show(form, send) {
    const d = dialog(form.caption, 'tavrin-attributes');
    const title = el('input', { type: 'text', name: 'title', style: 'width:100%;box-sizing:border-box' });
    const description = el('textarea', { name: 'description', rows: '5', style: 'width:100%;box-sizing:border-box;resize:vertical' });
    const author = el('input', { type: 'text', name: 'author', style: 'width:100%;box-sizing:border-box' });
    const bindings = el('select', { name: 'bindings', size: '6', style: 'width:100%;box-sizing:border-box' });
    const add = el('button', { type: 'button', text: '+', title: form.addHint, 'aria-label': form.addHint, 'data-role': 'add' });
    const del = el('button', { type: 'button', text: '\u00d7', title: form.deleteHint, 'aria-label': form.deleteHint, 'data-role': 'delete' });
    title.value = form.title;
    description.value = form.description.replace(/\r\n/g, '\n');
    author.value = form.author;

    function row(label, field, tools) {
      const id = 'tavrin-f-' + field.name;
      field.id = id;
      return el('div', { style: 'display:grid;grid-template-columns:110px 1fr 30px;gap:6px;padding:3px 10px;align-items:start' },
        [el('label', { for: id, text: label }), field, tools || el('span')]);
    }
    d.box.appendChild(row(form.labels[0], title));
    d.box.appendChild(row(form.labels[1], description));
    d.box.appendChild(row(form.labels[2], author));
    d.box.appendChild(row(form.labels[3], bindings, el('div', { style: 'display:flex;flex-direction:column;gap:2px' }, [add, del])));

    function texts(action) {
      action.title = title.value;
      action.description = description.value;
      action.author = author.value;
      return action;
    }
    function update(state) {
      if (!state) return;
      bindings.innerHTML = '';
      (state.lines || []).forEach(function (line) { bindings.appendChild(el('option', { text: line })); });
      bindings.selectedIndex = state.index;
      del.disabled = !state.deleteEnabled;
      if (state.done) d.overlay.remove();
    }
    function act(action) { update(send(texts(action))); }

    bindings.addEventListener('change', function () { act({ do: 'select', index: bindings.selectedIndex }); });
    bindings.addEventListener('keyup', function (e) {
      if (e.shiftKey || e.ctrlKey || e.altKey) return;
      if (e.key === 'Insert') add.click();
      if (e.key === 'Delete') del.click();
    });
    add.addEventListener('click', function () {
      pick(form, function (node) { if (node !== null) act({ do: 'add', node: node }); });
    });
    del.addEventListener('click', function () { act({ do: 'delete' }); });
    d.box.appendChild(buttons(form.ok, form.cancel, function () { act({ do: 'ok' }); }, function () { act({ do: 'cancel' }); }));
    d.overlay.addEventListener('keydown', function (e) {
      if (e.key === 'Escape' && !document.getElementById('tavrin-picker')) act({ do: 'cancel' });
    });
    update(form);
    title.focus();
  }

  window.TavrinAttributesForm = { show: show };
})();
