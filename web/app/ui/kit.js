// The host's UI kit as apps receive it in `hvsys.ui`: components by name drawn in the host's
// look (the styles are in /app.css), every icon of the host's icon set as a component, and
// `cn`, the class-name joiner. Apps run in a page of their own, so these are built here from
// the host's copy of the UI library, never handed over from the host's own views.
import React from '/ui/react.js';
import { ICON_MARKUP } from '/ui/icons.js';

const h = React.createElement;

// Utility classes that set the same property: a later one replaces an earlier one.
const UTILITY_GROUPS = [
  [/^p-/, 'p'], [/^px-/, 'px'], [/^py-/, 'py'], [/^pt-/, 'pt'], [/^pr-/, 'pr'], [/^pb-/, 'pb'], [/^pl-/, 'pl'],
  [/^m-/, 'm'], [/^mx-/, 'mx'], [/^my-/, 'my'], [/^mt-/, 'mt'], [/^mr-/, 'mr'], [/^mb-/, 'mb'], [/^ml-/, 'ml'],
  [/^w-/, 'w'], [/^h-/, 'h'], [/^min-w-/, 'min-w'], [/^max-w-/, 'max-w'], [/^min-h-/, 'min-h'], [/^max-h-/, 'max-h'],
  [/^gap-/, 'gap'], [/^rounded(-|$)/, 'rounded'], [/^opacity-/, 'opacity'], [/^z-/, 'z'],
  [/^text-(xs|sm|base|lg|[0-9]?xl)$/, 'text-size'], [/^text-(left|center|right|justify)$/, 'text-align'], [/^text-/, 'text-color'],
  [/^font-(thin|light|normal|medium|semibold|bold|extrabold|black)$/, 'font-weight'],
  [/^bg-/, 'bg'], [/^border-[0-9]+$|^border$/, 'border-width'], [/^border-/, 'border-color'],
  [/^(block|inline-block|inline|flex|inline-flex|grid|inline-grid|hidden|contents)$/, 'display'],
  [/^(static|fixed|absolute|relative|sticky)$/, 'position'],
  [/^flex-(row|col)(-reverse)?$/, 'flex-direction'], [/^items-/, 'align-items'], [/^justify-/, 'justify-content'],
];

function groupOf(token) {
  const colon = token.lastIndexOf(':');
  const variant = colon >= 0 ? token.slice(0, colon + 1) : '';
  const base = token.slice(colon + 1).replace(/^-/, '');
  for (const [pattern, group] of UTILITY_GROUPS) if (pattern.test(base)) return variant + group;
  return null;
}

function collect(value, out) {
  if (!value) return;
  if (typeof value === 'string' || typeof value === 'number') {
    for (const token of String(value).split(/\s+/)) if (token) out.push(token);
  } else if (Array.isArray(value)) {
    for (const v of value) collect(v, out);
  } else if (typeof value === 'object') {
    for (const [name, on] of Object.entries(value)) if (on) collect(name, out);
  }
}

// Joins strings, arrays and {name: condition} objects; of conflicting utility classes the last
// one stays; duplicates are dropped.
export function cn(...inputs) {
  const tokens = [];
  collect(inputs, tokens);
  const lastOfGroup = new Map();
  tokens.forEach((t, i) => { const g = groupOf(t); if (g) lastOfGroup.set(g, i); });
  const seen = new Set();
  const out = [];
  tokens.forEach((t, i) => {
    const g = groupOf(t);
    if ((g && lastOfGroup.get(g) !== i) || seen.has(t)) return;
    seen.add(t);
    out.push(t);
  });
  return out.join(' ');
}

// A plain element with the kit's class and the caller's.
function part(tag, base) {
  const Part = React.forwardRef(function Part({ className, children, ...rest }, ref) {
    return h(tag, { ref, className: cn(base, className), ...rest }, children);
  });
  Part.displayName = base;
  return Part;
}

const Button = React.forwardRef(function Button({ variant = 'primary', size = 'md', className, type = 'button', children, ...rest }, ref) {
  return h('button', { ref, type, className: cn('hv-button', 'hv-button--' + variant, 'hv-button--' + size, className), ...rest }, children);
});

// The icon button preset: muted, size 400, fully rounded.
const DSIconButton = React.forwardRef(function DSIconButton({ className, label, children, ...rest }, ref) {
  return h('button', {
    ref, type: 'button', 'aria-label': label, title: label,
    className: cn('hv-icon-button', 'hv-icon-button--muted', 'hv-size-400', 'hv-rounded-full', className), ...rest,
  }, children);
});

const InlineCard = part('section', 'hv-inline-card');
const InlineCardHeader = part('header', 'hv-inline-card__header');
const InlineCardBody = part('div', 'hv-inline-card__body');
const InlineCardFooter = part('footer', 'hv-inline-card__footer');
const InlineCardInput = React.forwardRef(function InlineCardInput({ className, ...rest }, ref) {
  return h('input', { ref, className: cn('hv-input', className), ...rest });
});
const InlineCardLabel = part('label', 'hv-inline-card__label');

function SettingsRow({ label, description, className, children }) {
  return h('div', { className: cn('hv-settings-row', className) },
    h('div', { className: 'hv-settings-row__text' },
      h('div', { className: 'hv-settings-row__label' }, label),
      description ? h('div', { className: 'hv-settings-row__description' }, description) : null),
    h('div', { className: 'hv-settings-row__control' }, children));
}
function SettingsGroup({ title, className, children }) {
  return h('section', { className: cn('hv-settings-group', className) },
    title ? h('h3', { className: 'hv-settings-group__title' }, title) : null, children);
}
function SettingsToggle({ checked = false, onChange, label, disabled, className }) {
  return h('button', {
    type: 'button', role: 'switch', 'aria-checked': !!checked, 'aria-label': label, disabled,
    className: cn('hv-toggle', checked && 'hv-toggle--on', className),
    onClick: () => onChange && onChange(!checked),
  }, h('span', { className: 'hv-toggle__thumb' }));
}
const SettingsDivider = part('hr', 'hv-divider');

const PanelContent = part('div', 'hv-panel-content');
function PanelSection({ title, className, children }) {
  return h('section', { className: cn('hv-panel-section', className) },
    title ? h('h3', { className: 'hv-panel-section__title' }, title) : null, children);
}

function Stack({ direction = 'column', gap = 8, className, style, children, ...rest }) {
  return h('div', { className: cn('hv-stack', className), style: { flexDirection: direction, gap, ...style }, ...rest }, children);
}
function Grid({ columns = 2, gap = 8, className, style, children, ...rest }) {
  return h('div', { className: cn('hv-grid', className), style: { gridTemplateColumns: 'repeat(' + columns + ', minmax(0, 1fr))', gap, ...style }, ...rest }, children);
}
const Center = part('div', 'hv-center');

function AppCard({ title, description, icon, onClick, className, children }) {
  return h(onClick ? 'button' : 'div', { type: onClick ? 'button' : undefined, onClick, className: cn('hv-app-card', className) },
    icon ? h('div', { className: 'hv-app-card__icon' }, icon) : null,
    h('div', { className: 'hv-app-card__text' },
      h('div', { className: 'hv-app-card__title' }, title),
      description ? h('div', { className: 'hv-app-card__description' }, description) : null),
    children);
}
function ListItem({ title, subtitle, icon, right, onClick, className, children }) {
  return h(onClick ? 'button' : 'div', { type: onClick ? 'button' : undefined, onClick, className: cn('hv-list-item', className) },
    icon ? h('span', { className: 'hv-list-item__icon' }, icon) : null,
    h('span', { className: 'hv-list-item__text' },
      h('span', { className: 'hv-list-item__title' }, title),
      subtitle ? h('span', { className: 'hv-list-item__subtitle' }, subtitle) : null),
    right ? h('span', { className: 'hv-list-item__right' }, right) : null,
    children);
}

function TabMenu({ tabs = [], active, onChange, className }) {
  return h('div', { role: 'tablist', className: cn('hv-tabs', className) },
    tabs.map((t) => h('button', {
      key: t.id, type: 'button', role: 'tab', 'aria-selected': t.id === active,
      className: cn('hv-tabs__tab', t.id === active && 'hv-tabs__tab--active'),
      onClick: () => onChange && onChange(t.id),
    }, t.label)));
}
function FilterChips({ options = [], selected, onChange, className }) {
  return h('div', { className: cn('hv-chips', className) },
    options.map((o) => h('button', {
      key: o.id, type: 'button', 'aria-pressed': o.id === selected,
      className: cn('hv-chip', o.id === selected && 'hv-chip--selected'),
      onClick: () => onChange && onChange(o.id === selected ? null : o.id),
    }, o.label)));
}

function Modal({ open, title, onClose, className, children }) {
  if (!open) return null;
  return h('div', { className: 'hv-modal-backdrop', onClick: (e) => { if (e.target === e.currentTarget && onClose) onClose(); } },
    h('div', { role: 'dialog', 'aria-modal': true, 'aria-label': title, className: cn('hv-modal', className) },
      title ? h('h2', { className: 'hv-modal__title' }, title) : null, children));
}

function AccordionItem({ title, defaultOpen = false, className, children }) {
  const [open, setOpen] = React.useState(defaultOpen);
  return h('div', { className: cn('hv-accordion-item', open && 'hv-accordion-item--open', className) },
    h('button', { type: 'button', 'aria-expanded': open, className: 'hv-accordion-item__header', onClick: () => setOpen(!open) }, title),
    open ? h('div', { className: 'hv-accordion-item__body' }, children) : null);
}
const AccordionGroup = part('div', 'hv-accordion-group');

const components = {
  Button, DSButton: Button, DSIconButton,
  InlineCard, InlineCardHeader, InlineCardBody, InlineCardFooter, InlineCardInput, InlineCardLabel,
  // Published bundles use the older names: kept until the UI API carries a version.
  InlinePanel: InlineCard, InlinePanelHeader: InlineCardHeader, InlinePanelBody: InlineCardBody,
  InlinePanelFooter: InlineCardFooter, InlinePanelInput: InlineCardInput, InlinePanelLabel: InlineCardLabel,
  SettingsRow, SettingsGroup, SettingsToggle, SettingsDivider,
  PanelContent, PanelSection, Stack, Grid, Center, AppCard, ListItem, TabMenu, FilterChips, Modal,
  AccordionItem, AccordionGroup,
};

// Each icon takes an optional size (16) and class name; the drawing is the host's own markup.
function makeIcon(name, markup) {
  const Icon = function Icon({ size = 16, className, children, ...rest }) {
    return h('svg', {
      xmlns: 'http://www.w3.org/2000/svg', width: size, height: size, viewBox: '0 0 24 24', fill: 'none',
      stroke: 'currentColor', strokeWidth: 2, strokeLinecap: 'round', strokeLinejoin: 'round',
      'aria-hidden': true, className: cn('hv-icon', className), ...rest, dangerouslySetInnerHTML: { __html: markup },
    });
  };
  Icon.displayName = name;
  return Icon;
}
const icons = Object.fromEntries(Object.entries(ICON_MARKUP).map(([name, markup]) => [name, makeIcon(name, markup)]));

export function createUi() {
  return Object.freeze({ components: Object.freeze({ ...components }), icons: Object.freeze({ ...icons }), cn });
}
