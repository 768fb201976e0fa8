'''A fake service manager (org.freedesktop.systemd1) for hostkit's tests.

The units are the *.service files of the folder named by the parameter "unit_dir", read at each
Reload, as the real manager reads its unit folders; AddMockUnit adds a unit whose file lies
elsewhere (a package's). StartUnit and StopUnit change the unit's ActiveState at once; SetStopState
makes a stop leave it in another state (a slow stop stays "deactivating").
'''
import os

import dbus

from dbusmock import MOCK_IFACE, mockobject

BUS_NAME = 'org.freedesktop.systemd1'
MAIN_OBJ = '/org/freedesktop/systemd1'
MAIN_IFACE = 'org.freedesktop.systemd1.Manager'
UNIT_IFACE = 'org.freedesktop.systemd1.Unit'
SYSTEM_BUS = True


def load(mock, parameters):
    mock.unit_dir = parameters.get('unit_dir', '')
    mock.file_units = set()
    mock.other_units = set()
    mock.masked = set()
    mock.stop_states = {}
    mock.next_job = 1
    mock.AddProperties(MAIN_IFACE, {'Version': 'v252'})


def object_path(name):
    # The manager's own escaping of unit names into object paths.
    return MAIN_OBJ + '/unit/' + ''.join(c if c.isalnum() else '_%02x' % ord(c) for c in name)


def load_state(mock, name):
    if name in mock.masked:
        return 'masked'
    return 'loaded' if name in mock.file_units or name in mock.other_units else 'not-found'


def unit_object(mock, name):
    path = object_path(name)
    if path not in mockobject.objects:
        mock.AddObject(path, UNIT_IFACE, {'Id': name, 'LoadState': load_state(mock, name),
                                          'ActiveState': 'inactive'}, [])
    unit = mockobject.objects[path]
    unit.UpdateProperties(UNIT_IFACE, {'LoadState': load_state(mock, name)})
    return unit, path


def job(mock):
    path = f'{MAIN_OBJ}/job/{mock.next_job}'
    mock.next_job += 1
    return path


def refuse_unless_loaded(mock, name):
    state = load_state(mock, name)
    if state != 'loaded':
        raise dbus.exceptions.DBusException(f'Unit {name} is {state}.',
                                            name='org.freedesktop.systemd1.NoSuchUnit')


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='o')
def LoadUnit(self, name):
    return unit_object(self, str(name))[1]


@dbus.service.method(MAIN_IFACE, in_signature='ss', out_signature='o')
def StartUnit(self, name, _mode):
    refuse_unless_loaded(self, str(name))
    unit_object(self, str(name))[0].UpdateProperties(UNIT_IFACE, {'ActiveState': 'active'})
    return job(self)


@dbus.service.method(MAIN_IFACE, in_signature='ss', out_signature='o')
def StopUnit(self, name, _mode):
    refuse_unless_loaded(self, str(name))
    state = self.stop_states.get(str(name), 'inactive')
    unit_object(self, str(name))[0].UpdateProperties(UNIT_IFACE, {'ActiveState': state})
    return job(self)


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='')
def Reload(self):
    self.file_units = {f for f in os.listdir(self.unit_dir) if f.endswith('.service')} if self.unit_dir else set()


@dbus.service.method(MAIN_IFACE, in_signature='asbb', out_signature='ba(sss)')
def EnableUnitFiles(self, files, _runtime, _force):
    return (False, [('symlink', '/etc/systemd/system/multi-user.target.wants/' + f, f) for f in files])


@dbus.service.method(MAIN_IFACE, in_signature='asb', out_signature='a(sss)')
def DisableUnitFiles(self, files, _runtime):
    return [('unlink', '/etc/systemd/system/multi-user.target.wants/' + f, '') for f in files]


@dbus.service.method(MAIN_IFACE, in_signature='asbb', out_signature='a(sss)')
def MaskUnitFiles(self, files, _runtime, _force):
    self.masked.update(str(f) for f in files)
    return [('symlink', '/etc/systemd/system/' + f, '/dev/null') for f in files]


@dbus.service.method(MAIN_IFACE, in_signature='asb', out_signature='a(sss)')
def UnmaskUnitFiles(self, files, _runtime):
    self.masked.difference_update(str(f) for f in files)
    return [('unlink', '/etc/systemd/system/' + f, '') for f in files]


@dbus.service.method(MOCK_IFACE, in_signature='ss')
def AddMockUnit(self, name, active_state):
    self.other_units.add(str(name))
    unit_object(self, str(name))[0].UpdateProperties(UNIT_IFACE, {'ActiveState': active_state})


@dbus.service.method(MOCK_IFACE, in_signature='ss')
def SetStopState(self, name, state):
    self.stop_states[str(name)] = str(state)
