// dom.js - building the page from data: every text goes in through
// textContent or an attribute, never as markup; plus the small shared
// widgets (toasts, confirmation, dialogs, number formats).

// h('button', {class: 'primary', onclick: fn}, 'Save') -> <button>.
// Strings and numbers among the children become text nodes.
export function h(tag, attributes = {}, ...children) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === undefined || value === null || value === false) continue;
    if (name.startsWith('on') && typeof value === 'function') {
      element.addEventListener(name.slice(2), value);
    } else if (name === 'class') {
      element.className = value;
    } else if (name === 'dataset') {
      Object.assign(element.dataset, value);
    } else if (name === 'value' || name === 'checked' || name === 'disabled') {
      element[name] = value;
    } else {
      element.setAttribute(name, value === true ? '' : String(value));
    }
  }
  append(element, children);
  return element;
}

function append(element, children) {
  for (const child of children.flat()) {
    if (child === undefined || child === null || child === false) continue;
    element.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
}

export function clear(element, ...children) {
  element.replaceChildren();
  append(element, children);
  return element;
}

export function $(selector, root = document) {
  return root.querySelector(selector);
}

// Shows a short message at the foot of the page; errors stay until closed
// or replaced, notes fade by themselves.
export function toast(message, kind = 'note') {
  const area = $('#toasts');
  const item = h('div', { class: `toast ${kind}`, role: kind === 'error' ? 'alert' : 'status' },
    h('span', { class: 'toast-text' }, message),
    h('button', { class: 'toast-close', type: 'button', 'aria-label': 'Dismiss',
      onclick: () => item.remove() }, '×'));
  area.append(item);
  while (area.children.length > 4) area.firstElementChild.remove();
  // Shown anew as a popover, so the messages sit above an open dialog.
  if (area.showPopover) {
    if (area.matches(':popover-open')) area.hidePopover();
    area.showPopover();
  }
  if (kind !== 'error') setTimeout(() => item.remove(), 4000);
}

// The text a failure is shown with: a method's own err_msg with its code,
// or the host's message.
export function describeFailure(failure) {
  if (failure && failure.method) return `${failure.message} (error ${failure.code})`;
  return failure && failure.message ? failure.message : String(failure);
}

export function showFailure(failure) {
  if (failure && failure.sessionEnded) return;
  toast(describeFailure(failure), 'error');
}

// A modal dialog with a title, a body and buttons; resolves with the
// value of the button pressed (or null when dismissed).
export function openDialog({ title, body, buttons, wide = false, onOpen }) {
  return new Promise((resolve) => {
    const dialog = h('dialog', { class: wide ? 'dialog wide' : 'dialog', 'aria-label': title });
    const finish = (value) => {
      dialog.close();
      dialog.remove();
      resolve(value);
    };
    const footer = h('footer', { class: 'dialog-buttons' },
      buttons.map((button) => h('button', {
        type: 'button',
        class: button.kind || 'secondary',
        dataset: { action: button.action || '' },
        onclick: async (event) => {
          if (!button.run) return finish(button.value ?? null);
          const pressed = event.currentTarget;
          pressed.disabled = true;
          try {
            const value = await button.run();
            if (value !== false) finish(value ?? button.value ?? true);
          } catch (failure) {
            showFailure(failure);
          } finally {
            pressed.disabled = false;
          }
        },
      }, button.label)));
    dialog.append(
      h('header', { class: 'dialog-title' }, h('h2', {}, title),
        h('button', { type: 'button', class: 'icon-button', 'aria-label': 'Close',
          onclick: () => finish(null) }, '×')),
      h('div', { class: 'dialog-body' }, body),
      footer);
    dialog.addEventListener('cancel', (event) => {
      event.preventDefault();
      finish(null);
    });
    document.body.append(dialog);
    dialog.showModal();
    if (onOpen) onOpen(dialog);
  });
}

export function confirmAction(title, message, confirmLabel, danger = true) {
  return openDialog({
    title,
    body: h('p', {}, message),
    buttons: [
      { label: 'Cancel', value: false },
      { label: confirmLabel, value: true, kind: danger ? 'danger' : 'primary', action: 'confirm' },
    ],
  });
}

// A labelled form field. options.hint adds a line of help below it.
export function field(label, input, options = {}) {
  if (!input.id) input.id = `field-${Math.random().toString(36).slice(2, 10)}`;
  return h('div', { class: `field ${options.class || ''}` },
    h('label', { for: input.id }, label, options.required ? h('span', { class: 'required' }, ' *') : null),
    input,
    options.hint ? h('small', { class: 'hint' }, options.hint) : null);
}

export function checkbox(label, checked, attributes = {}) {
  const input = h('input', { type: 'checkbox', checked, ...attributes });
  return { input, element: h('label', { class: 'check' }, input, h('span', {}, label)) };
}

export function formatBytes(bytes) {
  const units = ['B', 'KiB', 'MiB', 'GiB', 'TiB'];
  let value = Number(bytes) || 0;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value.toFixed(unit === 0 ? 0 : 1)} ${units[unit]}`;
}

export function formatRate(bytesPerSecond) {
  return `${formatBytes(bytesPerSecond)}/s`;
}
